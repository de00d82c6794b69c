#include "tests/support/delivery_clips.h"

#include "tests/support/test_support.h"

#include <stdexcept>

namespace ormel::test {

const char* const PLANTED_PICTURE =
    "testsrc2=size=320x180:rate=25:duration=20,format=yuv420p,split[main][held];[main][held]"
    "freezeframes=first=75:last=124:replace=75,"
    "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='lt(n,25)',"
    "geq=lum='if(between(X,40,111)*between(Y,40,87),250,lum(X,Y))':"
    "cb='if(between(X,20,55)*between(Y,20,43),128,cb(X,Y))':"
    "cr='if(between(X,20,55)*between(Y,20,43),128,cr(X,Y))':enable='between(n,150,199)',"
    "geq=lum='if(between(X,200,223)*between(Y,120,131),250,lum(X,Y))':"
    "cb='if(between(X,100,111)*between(Y,60,65),128,cb(X,Y))':"
    "cr='if(between(X,100,111)*between(Y,60,65),128,cr(X,Y))':enable='between(n,225,274)',"
    "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(n,300,346)*lt(mod(n-300,5),2)',"
    "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='between(n,300,346)*gte(mod(n-300,5),2)',"
    "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
    "enable='between(n,375,424)*lt(mod(n-375,12.5),6.25)',"
    "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:"
    "enable='between(n,375,424)*gte(mod(n-375,12.5),6.25)',"
    "drawbox=x=0:y=0:w=iw:h=ih:color=0xFF0000:t=fill:enable='between(n,460,481)*lt(mod(n-460,5),2)'"
    ","
    "drawbox=x=0:y=0:w=iw:h=ih:color=0x868686:t=fill:"
    "enable='between(n,460,481)*gte(mod(n-460,5),2)'";
const char* const PLANTED_SOUND =
    "aevalsrc='if(lt(t,1),0,0.1*sin(2*PI*1000*t))':s=48000:c=stereo:d=20";

void make_clip(const std::filesystem::path& target, const std::string& picture,
               const std::string& sound) {
    const CommandResult made = run_command(
        {"ffmpeg",  "-nostdin", "-v",        "error",        "-y",        "-f",  "lavfi",
         "-i",      picture,    "-f",        "lavfi",        "-i",        sound, "-c:v",
         "libx264", "-qp",      "0",         "-preset",      "ultrafast", "-g",  "25",
         "-c:a",    "flac",     "-shortest", target.string()});
    if (made.status != 0) {
        throw std::runtime_error("ffmpeg failed for " + target.string() + ":\n" + made.output);
    }
}

} // namespace ormel::test

#pragma once

// The PDF report of a review, in French on A4: a title page with the video's
// facts and the badge's verdicts, then one block per note with its timecode, its
// text and the picture of its frame, then, when the file was checked, the page
// of its delivery checks with each finding and the picture of its first frame.
// Painted with QPdfWriter; the pictures come from the caller.

#include "export/export.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace ormel {

// The page's geometry in millimetres, for the tests that look at the pictures.
inline constexpr double REPORT_PAGE_WIDTH_MM = 210;
inline constexpr double REPORT_PAGE_HEIGHT_MM = 297;
inline constexpr double REPORT_MARGIN_MM = 15;
inline constexpr double REPORT_CONTENT_TOP_MM = 27;     // below the running head
inline constexpr double REPORT_CONTENT_BOTTOM_MM = 277; // above the page number
inline constexpr double REPORT_BLOCK_HEADER_MM = 9;     // the note's timecode line
inline constexpr double REPORT_BLOCK_GAP_MM = 7;
inline constexpr double REPORT_PICTURE_WIDTH_MM = 80;
// Pixels across a picture: 80 mm at 300 dpi.
inline constexpr int REPORT_PICTURE_PIXELS = 960;
// A finding's picture is narrower, its detail beside it.
inline constexpr double REPORT_FINDING_PICTURE_WIDTH_MM = 60;

// The picture of the frame at a position (a note's, a finding's first frame); a
// null image when there is none.
using ReportPicture = std::function<QImage(double seconds)>;
// Told after each picture (a note's, a finding's); false cancels the report.
using ReportProgress = std::function<bool(std::size_t done, std::size_t total)>;

// How many pictures the report of `notes` notes renders: one a note, one a
// finding with a first frame. The `total` that `progress` is told.
std::size_t report_picture_count(const VideoFacts& video, std::size_t notes);

// The PDF's bytes; absent when `progress` cancelled it. `made` is the date shown.
// Exceptions from `picture` pass through.
std::optional<QByteArray> report_pdf(const VideoFacts& video, const std::vector<Note>& notes,
                                     const QDateTime& made, const ReportPicture& picture,
                                     const ReportProgress& progress);

} // namespace ormel

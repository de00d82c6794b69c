; The Windows installer, made by scripts/build-windows with Debian's makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.1 -DSOURCE=<folder> -DFILES=<list.nsh>
;            -DOUTFILE=<setup.exe> -DCOMPANY=<maker> -DCOPYRIGHT=<text> -DSIZE_KB=<size>
;            scripts/ormel.nsi
; SOURCE is the folder of the zip; FILES lists its files for the uninstaller, which
; removes only what was installed; SIZE_KB is the folder's size, for "Applications et
; fonctionnalités".
; A 64-bit installer for a 64-bit program (Wine here has no 32-bit half).
Target amd64-unicode
!include "MUI2.nsh"

!define PRODUCT "ORMEL Vidéo Notes"
!define PROGID "ORMEL.VideoNotes"
!define GUIDE "${PRODUCT} – Guide"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ORMEL Video Notes"

Name "${PRODUCT}"
; NSIS' own French texts say "Installation de $(^Name)".
Caption "Installation d’${PRODUCT}"
UninstallCaption "Désinstallation d’${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${SOURCE}\ormel.ico"
!define MUI_UNICON "${SOURCE}\ormel.ico"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TITLE "Bienvenue dans l’installation d’${PRODUCT}"
!insertmacro MUI_PAGE_WELCOME
; The notices of the components shipped: read, not accepted.
!define MUI_PAGE_HEADER_TEXT "Composants et licences"
!define MUI_PAGE_HEADER_SUBTEXT "Les composants d’autres auteurs livrés avec ${PRODUCT}."
!define MUI_LICENSEPAGE_TEXT_TOP "Ils sont installés avec le programme, chacun sous sa licence :"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Ces textes restent dans le dossier du programme (THIRD-PARTY-NOTICES.txt, LICENSE.txt et le dossier licences). Cliquez sur Suivant pour continuer."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\THIRD-PARTY-NOTICES.txt"
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_SUBTEXT "Veuillez patienter pendant l’installation d’${PRODUCT}."
!insertmacro MUI_PAGE_INSTFILES
; The installer runs as administrator: a program started from it directly would too,
; and Windows refuses drops from Explorer into an elevated window. Explorer starts it
; as the user who logged in.
!define MUI_FINISHPAGE_TITLE "Fin de l’installation d’${PRODUCT}"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Lancer ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION RunAsUser
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_HEADER_SUBTEXT "Veuillez patienter pendant la désinstallation d’${PRODUCT}."
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

Function RunAsUser
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\ormel.exe"'
FunctionEnd

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_FRENCH} "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileDescription" "Installation d’${PRODUCT}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "LegalCopyright" "${COPYRIGHT}"

; "Ouvrir avec" offers the program for these types; it never takes them over.
!macro OPEN_WITH EXT
    WriteRegStr HKLM "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}" ""
    WriteRegStr HKLM "Software\Classes\Applications\ormel.exe\SupportedTypes" "${EXT}" ""
!macroend
; Our value goes, then the keys that held only it: a key that another program or the
; system uses (a default value, other programs) stays.
!macro NO_OPEN_WITH EXT
    DeleteRegValue HKLM "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}"
    DeleteRegKey /ifempty HKLM "Software\Classes\${EXT}\OpenWithProgids"
    DeleteRegKey /ifempty HKLM "Software\Classes\${EXT}"
!macroend

Section "${PRODUCT}"
    SetShellVarContext all
    SetRegView 64
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*"
    WriteUninstaller "$INSTDIR\Désinstaller.exe"

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ormel.exe" "" "$INSTDIR\ormel.ico" 0 \
        SW_SHOWNORMAL "" "Relire une vidéo et noter les corrections"
    CreateShortcut "$SMPROGRAMS\${GUIDE}.lnk" "$INSTDIR\guide.html" "" "" 0 SW_SHOWNORMAL "" \
        "Le guide d’${PRODUCT}"

    WriteRegStr HKLM "Software\Classes\${PROGID}" "" "Vidéo (${PRODUCT})"
    WriteRegStr HKLM "Software\Classes\${PROGID}" "FriendlyTypeName" "Vidéo"
    WriteRegStr HKLM "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\ormel.exe,0"
    WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open" "FriendlyAppName" "${PRODUCT}"
    WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\ormel.exe" "%1"'
    WriteRegStr HKLM "Software\Classes\Applications\ormel.exe" "FriendlyAppName" "${PRODUCT}"
    WriteRegStr HKLM "Software\Classes\Applications\ormel.exe\DefaultIcon" "" "$INSTDIR\ormel.exe,0"
    WriteRegStr HKLM "Software\Classes\Applications\ormel.exe\shell\open\command" "" '"$INSTDIR\ormel.exe" "%1"'
    !insertmacro OPEN_WITH .mp4
    !insertmacro OPEN_WITH .m4v
    !insertmacro OPEN_WITH .mov
    !insertmacro OPEN_WITH .mxf
    !insertmacro OPEN_WITH .mkv

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ormel.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Désinstaller.exe"'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; Tells Explorer that file associations changed.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    SetRegView 64
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${GUIDE}.lnk"
    !insertmacro NO_OPEN_WITH .mp4
    !insertmacro NO_OPEN_WITH .m4v
    !insertmacro NO_OPEN_WITH .mov
    !insertmacro NO_OPEN_WITH .mxf
    !insertmacro NO_OPEN_WITH .mkv
    DeleteRegKey HKLM "Software\Classes\${PROGID}"
    DeleteRegKey HKLM "Software\Classes\Applications\ormel.exe"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; Only the installed files; the folders go when nothing else is left in them.
    !include "${FILES}"
    Delete "$INSTDIR\Désinstaller.exe"
    RMDir "$INSTDIR"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

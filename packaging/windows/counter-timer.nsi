; The Windows setup program: the three programs with the licence and the
; third-party notices, the help file, the HTML guide and the sample settings
; under Program Files, the Start-menu entries, and the data folder made where
; missing. Built by the `setup` target of the Windows build
; (packaging/windows/CMakeLists.txt), which defines VERSION, VERSION_4,
; OUTFILE, BINDIR, SAMPLES, CHM, GUIDE, LICENSE and NOTICES.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

; The programs' own data folder (DataFolder.cpp): settings files, Output\,
; "Help Files\". The uninstaller leaves it and the readings in it alone.
!define DATADIR "C:\VORN\Counter Timer"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CounterTimer"
!define PUBLISHER "The Counter Timer developers"
!define NOTICES_ENTRY "Counter Timer third-party notices.lnk"

Name "QTX Counter Timer ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Counter Timer"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The setup program's own version resource (Properties, Details).
VIProductVersion "${VERSION_4}"
VIFileVersion "${VERSION_4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "QTX Counter Timer"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT licence"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "QTX Counter Timer ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

Function .onInit
  SetRegView 64
FunctionEnd

Section "Counter Timer"
  SetShellVarContext all

  ; Same layout as the Linux install, so ct_probe init finds the samples
  ; beside it (bin\..\share\counter-timer).
  SetOutPath "$INSTDIR\bin"
  File "${BINDIR}\ct_graph.exe"
  File "${BINDIR}\ct_text.exe"
  File "${BINDIR}\ct_probe.exe"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "${NOTICES}"
  SetOutPath "$INSTDIR\share\counter-timer"
  File "${SAMPLES}\Settings_1.txt"
  File "${SAMPLES}\Settings_2.txt"
  File "${CHM}"
  SetOutPath "$INSTDIR\share\counter-timer\guide"
  File "${GUIDE}\index.html"
  File "${GUIDE}\*.png"

  ; The data folder, as ct_probe init makes it: what is missing is made, a
  ; file that is there is never overwritten (a user's settings stay).
  CreateDirectory "${DATADIR}\Output"
  CreateDirectory "${DATADIR}\Help Files"
  SetOverwrite off
  SetOutPath "${DATADIR}"
  File "${SAMPLES}\Settings_1.txt"
  File "${SAMPLES}\Settings_2.txt"
  SetOutPath "${DATADIR}\Help Files"
  File "${CHM}"
  SetOverwrite on

  SetOutPath "$INSTDIR\bin"
  CreateShortCut "$SMPROGRAMS\QTX Counter Timer.lnk" "$INSTDIR\bin\ct_graph.exe"
  CreateShortCut "$SMPROGRAMS\QTX CT.lnk" "$INSTDIR\bin\ct_text.exe"
  CreateShortCut "$SMPROGRAMS\${NOTICES_ENTRY}" "$INSTDIR\bin\THIRD-PARTY-NOTICES.txt"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "QTX Counter Timer"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\ct_graph.exe"
  ; The size that Apps shows, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\QTX Counter Timer.lnk"
  Delete "$SMPROGRAMS\QTX CT.lnk"
  Delete "$SMPROGRAMS\${NOTICES_ENTRY}"
  Delete "$INSTDIR\bin\ct_graph.exe"
  Delete "$INSTDIR\bin\ct_text.exe"
  Delete "$INSTDIR\bin\ct_probe.exe"
  Delete "$INSTDIR\bin\LICENSE.txt"
  Delete "$INSTDIR\bin\THIRD-PARTY-NOTICES.txt"
  RMDir "$INSTDIR\bin"
  Delete "$INSTDIR\share\counter-timer\guide\index.html"
  Delete "$INSTDIR\share\counter-timer\guide\*.png"
  RMDir "$INSTDIR\share\counter-timer\guide"
  Delete "$INSTDIR\share\counter-timer\Settings_1.txt"
  Delete "$INSTDIR\share\counter-timer\Settings_2.txt"
  Delete "$INSTDIR\share\counter-timer\QTX RV5 Help.chm"
  RMDir "$INSTDIR\share\counter-timer"
  RMDir "$INSTDIR\share"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

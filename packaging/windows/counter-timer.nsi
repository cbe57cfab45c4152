; The Windows setup program: the three programs, the help file, the HTML
; guide and the sample settings under Program Files, two Start-menu entries,
; and the data folder made where missing. Built by the `setup` target of the
; Windows build (packaging/windows/CMakeLists.txt), which defines VERSION,
; OUTFILE, BINDIR, SAMPLES, CHM and GUIDE.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"

; The programs' own data folder (DataFolder.cpp): settings files, Output\,
; "Help Files\". The uninstaller leaves it and the readings in it alone.
!define DATADIR "C:\VORN\Counter Timer"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CounterTimer"

Name "QTX Counter Timer ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Counter Timer"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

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
  SetOutPath "$INSTDIR\share\counter-timer"
  File "${SAMPLES}\Settings_1.txt"
  File "${SAMPLES}\Settings_2.txt"
  File "${CHM}"
  SetOutPath "$INSTDIR\share\counter-timer\guide"
  File "${GUIDE}\index.html"
  File "${GUIDE}\statistics-window.png"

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

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "QTX Counter Timer"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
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
  Delete "$INSTDIR\bin\ct_graph.exe"
  Delete "$INSTDIR\bin\ct_text.exe"
  Delete "$INSTDIR\bin\ct_probe.exe"
  RMDir "$INSTDIR\bin"
  Delete "$INSTDIR\share\counter-timer\guide\index.html"
  Delete "$INSTDIR\share\counter-timer\guide\statistics-window.png"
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

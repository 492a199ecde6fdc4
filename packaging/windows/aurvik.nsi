; The Windows package: aurvik.exe, its WebView2 loader and the equalizer
; engine's installer in the program's folder under Program Files, a Start-menu
; entry and an uninstaller. Built by scripts/package-windows.sh, which defines:
;   VERSION           the program's version ("1.8.0")
;   BIN               the Windows build's folder holding aurvik.exe
;   ENGINE_INSTALLER  the engine's installer file to ship
;   OUTFILE           the installer to write
;   HAVE_LOADER       defined when BIN holds WebView2Loader.dll
;
; Switches: /S silent; /P passive (no questions, no window); /UPDATE
; (over an installed copy: its folder and its Start-menu choice are kept);
; /R (start the program again once installed). The users' data (their
; AppData and the machine data folder) is never touched, on install or
; uninstall.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "x64.nsh"

!define PRODUCT "Aurvik"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Aurvik"
!define ENGINE_NAME "EqualizerAPO-x64-1.4.2.exe"
; The WebView2 runtime's client key (per machine on 64-bit Windows, per
; machine native, or per user) and the address it comes from.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

Var Passive
Var Update
Var Restart

Page components SkipWhenAsked
Page directory SkipWhenAsked
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "-Program" SecProgram
  SetOutPath "$INSTDIR"
  Call WaitForProgramToEnd
  File "${BIN}\aurvik.exe"
!ifdef HAVE_LOADER
  File "${BIN}\WebView2Loader.dll"
!endif
  SetOutPath "$INSTDIR\engine"
  File "/oname=${ENGINE_NAME}" "${ENGINE_INSTALLER}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\aurvik.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "StartMenu" 0
  Call CheckWebView2
SectionEnd

Section "Start-menu entry" SecStartMenu
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\aurvik.exe"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "StartMenu" 1
SectionEnd

Section "-Restart"
  ${If} $Restart == 1
    ; Through the shell, so the program runs with the user's rights and not
    ; with the installer's elevated ones.
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\aurvik.exe"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  ; Out of the folder, which cannot go while it is the working folder.
  SetOutPath "$TEMP"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\aurvik.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\engine\${ENGINE_NAME}"
  RMDir "$INSTDIR\engine"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever else is there is not the installer's.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Function .onInit
  SetRegView 64
  ${GetParameters} $0
  StrCpy $Passive 0
  StrCpy $Update 0
  StrCpy $Restart 0
  ClearErrors
  ${GetOptions} $0 "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/R" $1
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}
  ; Passive: no questions and no window of its own. The program that passes
  ; it has told the user it updates, and /R brings it back when done.
  ${If} $Passive == 1
    SetSilent silent
  ${EndIf}
  ${If} $Update == 1
    ; Keep the user's choices: the installed copy's folder and whether it
    ; has a Start-menu entry.
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 != ""
      StrCpy $INSTDIR $1
      ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "StartMenu"
      ${If} $2 == 0
        !insertmacro UnselectSection ${SecStartMenu}
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; The pages ask nothing in an update.
Function SkipWhenAsked
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

; An update is started by the program just before it exits: its exe may
; still be open for a moment.
Function WaitForProgramToEnd
  ${IfNot} ${FileExists} "$INSTDIR\aurvik.exe"
    Return
  ${EndIf}
  StrCpy $3 0
  ${Do}
    ClearErrors
    FileOpen $4 "$INSTDIR\aurvik.exe" a
    ${IfNot} ${Errors}
      FileClose $4
      Return
    ${EndIf}
    IntOp $3 $3 + 1
    ${If} $3 >= 60
      DetailPrint "aurvik.exe is still in use"
      Return
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd

Function CheckWebView2
  ReadRegStr $5 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $5 == ""
  ${OrIf} $5 == "0.0.0.0"
    ReadRegStr $5 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $5 == ""
  ${OrIf} $5 == "0.0.0.0"
    ReadRegStr $5 HKCU "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $5 == ""
  ${OrIf} $5 == "0.0.0.0"
    DetailPrint "The Microsoft Edge WebView2 Runtime is missing: ${WEBVIEW2_URL}"
    ; A passive install or an update asks nothing; the program says it again.
    ${If} $Passive == 1
    ${OrIf} $Update == 1
      Return
    ${EndIf}
    MessageBox MB_OK|MB_ICONINFORMATION "${PRODUCT} shows its window with the Microsoft Edge \
      WebView2 Runtime, which this PC does not have yet. Windows 11 includes it; Microsoft \
      offers it for Windows 10 at:$\r$\n$\r$\n${WEBVIEW2_URL}" /SD IDOK
  ${EndIf}
FunctionEnd

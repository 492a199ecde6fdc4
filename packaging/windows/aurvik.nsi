; The Windows package: aurvik.exe, its WebView2 loader and the equalizer
; engine's installer in the program's folder under Program Files, a Start-menu
; entry and an uninstaller. Built by scripts/package-windows.sh, which defines:
;   VERSION           the program's version ("1.8.0")
;   BIN               the folder holding the aurvik.exe to ship
;   ENGINE_INSTALLER  the engine's installer file to ship
;   OUTFILE           the installer to write
;   ICON              the program's icon (icons/icon.ico)
;   ABOUT_URL         the program's page on the maker's web host
;   HAVE_LOADER       defined when BIN holds WebView2Loader.dll
;
; Switches: /S silent; /P passive (no questions, no window); /UPDATE
; (over an installed copy: its Start-menu choice is kept); /R (start the
; program again once installed). The users' data (their AppData and the
; machine data folder) is never touched, on install or uninstall.
;
; The folder is always the one under Program Files, and /D= is ignored: what
; lies in it runs as SYSTEM (the repair task) and elevated (the update), so it
; must be a folder only administrators can write, from the moment it exists.
;
; Exit codes besides NSIS's own: 32 when aurvik.exe stayed in use and nothing
; was changed, 1150 on a Windows older than 10.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true
; A file that cannot be replaced ends the install; it is never skipped, which
; would leave an old program under the new version's entry.
AllowSkipFiles off

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "WinVer.nsh"
!include "x64.nsh"

!define PRODUCT "Aurvik"
; The maker, as the program's own version resource names it.
!define PUBLISHER "Pelloran"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Aurvik"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; ENGINE_NAME, the engine installer's file name, comes from the build
; (scripts/package-windows.sh: /DENGINE_NAME=...).
!ifndef ENGINE_NAME
  !error "ENGINE_NAME is not defined: build the package with scripts/package-windows.sh"
!endif
; The running program's message-only window: its class is the program's
; identifier, "-", the user's SID, "-" and a tag of its data folder.
!define INSTANCE_CLASS "pro.pelloran.aurvik-"
!define INSTANCE_CLASS_LENGTH 20
!define HWND_MESSAGE -3
!define ERROR_SHARING_VIOLATION 32
!define ERROR_OLD_WIN_VERSION 1150
; The WebView2 runtime's client key (per machine on 64-bit Windows, per
; machine native, or per user) and the address it comes from.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

Var Passive
Var Update
Var Restart

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenAsked
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
; The last page offers the start, through the shell as /R does.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(StartProgram)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgramAsUser
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; Says so when a locked file goes only at the next restart.
!insertmacro MUI_UNPAGE_FINISH

; The program's two languages; NSIS takes the one of the system's UI
; language, and English for every other.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString StartProgram ${LANG_ENGLISH} "Start ${PRODUCT}"
LangString StartProgram ${LANG_RUSSIAN} "Запустить ${PRODUCT}"
LangString StartMenuEntry ${LANG_ENGLISH} "Start-menu entry"
LangString StartMenuEntry ${LANG_RUSSIAN} "Ярлык в меню «Пуск»"
LangString NeedsWindows10 ${LANG_ENGLISH} "${PRODUCT} needs Windows 10 or newer. It shows its \
  window with the Microsoft Edge WebView2 Runtime, which has no current version for older Windows."
LangString NeedsWindows10 ${LANG_RUSSIAN} "Для ${PRODUCT} нужна Windows 10 или новее. Окно \
  программы показывает Microsoft Edge WebView2 Runtime, а для более старых Windows его \
  актуальной версии нет."
LangString StillRunning ${LANG_ENGLISH} "${PRODUCT} is still running. Close it (its tray \
  menu: Quit), then press Retry."
LangString StillRunning ${LANG_RUSSIAN} "${PRODUCT} ещё работает. Закройте программу (меню \
  в трее: «Выйти») и нажмите «Повтор»."
LangString StillInUse ${LANG_ENGLISH} "aurvik.exe is still in use: nothing was changed"
LangString StillInUse ${LANG_RUSSIAN} "aurvik.exe ещё используется: ничего не изменено"
LangString NoWebView2 ${LANG_ENGLISH} "${PRODUCT} shows its window with the Microsoft Edge \
  WebView2 Runtime, which this PC does not have yet. Windows 11 includes it; Microsoft offers \
  it for Windows 10 at:$\r$\n$\r$\n${WEBVIEW2_URL}"
LangString NoWebView2 ${LANG_RUSSIAN} "Окно ${PRODUCT} показывает Microsoft Edge WebView2 \
  Runtime, которого на этом компьютере пока нет. В Windows 11 он уже есть; для Windows 10 \
  Microsoft предлагает его здесь:$\r$\n$\r$\n${WEBVIEW2_URL}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

Section "-Program" SecProgram
  ; Before anything is written: an update that cannot replace the program
  ; leaves the installed copy as it was.
  Call WaitForProgramToEnd
  SetOutPath "$INSTDIR"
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
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\aurvik.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${ABOUT_URL}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "StartMenu" 0
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  Call CheckWebView2
SectionEnd

Section "$(StartMenuEntry)" SecStartMenu
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\aurvik.exe"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "StartMenu" 1
SectionEnd

Section "-Restart"
  ${If} $Restart == 1
    Call StartProgramAsUser
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  ; Out of the folder, which cannot go while it is the working folder.
  SetOutPath "$TEMP"
  Call un.EndRunningProgram
  ; The program's own undoing, while its exe is still here: the user's own
  ; engine text back, aurvik.txt and the repair task gone. The engine stays;
  ; it has its own uninstaller. The run prints nothing, so the time-out
  ; bounds the whole run.
  ${If} ${FileExists} "$INSTDIR\aurvik.exe"
    DetailPrint '"$INSTDIR\aurvik.exe" --neutral'
    nsExec::Exec /TIMEOUT=60000 '"$INSTDIR\aurvik.exe" --neutral'
    Pop $0
    DetailPrint "--neutral: $0"
  ${EndIf}
  ; The user's start at logon, which would point at nothing.
  DeleteRegValue HKCU "${RUN_KEY}" "Aurvik"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; What is still in use goes at the next restart.
  Delete /REBOOTOK "$INSTDIR\aurvik.exe"
  Delete /REBOOTOK "$INSTDIR\WebView2Loader.dll"
  Delete /REBOOTOK "$INSTDIR\engine\${ENGINE_NAME}"
  RMDir /REBOOTOK "$INSTDIR\engine"
  Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever else is there is not the installer's.
  RMDir /REBOOTOK "$INSTDIR"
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
  ${IfNot} ${AtLeastWin10}
    MessageBox MB_OK|MB_ICONSTOP "$(NeedsWindows10)" /SD IDOK
    SetErrorLevel ${ERROR_OLD_WIN_VERSION}
    Quit
  ${EndIf}
  ; The one folder, whatever /D= said.
  StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${If} $Update == 1
    ; Keep the user's choice of a Start-menu entry.
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 != ""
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

; Through the shell, so the program runs with the user's rights and not with
; the installer's elevated ones.
Function StartProgramAsUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\aurvik.exe"'
FunctionEnd

; Whether aurvik.exe can be replaced now: $0 is 1 when it can (or is not
; there), 0 while a process holds it.
!macro PROGRAM_FREE un
Function ${un}ProgramFree
  StrCpy $0 1
  ${If} ${FileExists} "$INSTDIR\aurvik.exe"
    ClearErrors
    FileOpen $1 "$INSTDIR\aurvik.exe" a
    ${If} ${Errors}
      StrCpy $0 0
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro PROGRAM_FREE ""
!insertmacro PROGRAM_FREE "un."

; An update is started by the program just before it exits: its exe may
; still be open for a moment. A silent run waits 30 s and then ends with a
; code of its own, changing nothing; one with a window asks the user.
Function WaitForProgramToEnd
  StrCpy $3 0
  ${Do}
    Call ProgramFree
    ${If} $0 == 1
      Return
    ${EndIf}
    ${If} ${Silent}
      IntOp $3 $3 + 1
      ${If} $3 >= 60
        DetailPrint "$(StillInUse)"
        SetErrorLevel ${ERROR_SHARING_VIOLATION}
        Quit
      ${EndIf}
      Sleep 500
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" IDRETRY retry
      SetErrorLevel ${ERROR_SHARING_VIOLATION}
      Quit
      retry:
    ${EndIf}
  ${Loop}
FunctionEnd

; $0: how many message windows of a running program there are; each is
; asked to close when $R9 is 1. The program quits on it as on its tray's
; Quit.
Function un.ProgramWindows
  StrCpy $0 0
  StrCpy $1 0
  ${Do}
    System::Call 'user32::FindWindowExW(p ${HWND_MESSAGE}, p r1, p 0, p 0) p .r1'
    ${If} $1 == 0
      ${Break}
    ${EndIf}
    System::Call 'user32::GetClassNameW(p r1, w .r2, i ${NSIS_MAX_STRLEN}) i .r3'
    StrCpy $3 $2 ${INSTANCE_CLASS_LENGTH}
    ${If} $3 S== "${INSTANCE_CLASS}"
      IntOp $0 $0 + 1
      ${If} $R9 == 1
        System::Call 'user32::PostMessageW(p r1, i ${WM_CLOSE}, p 0, p 0)'
      ${EndIf}
    ${EndIf}
  ${Loop}
FunctionEnd

; Asks a running aurvik.exe to quit and waits for it, at most 20 s. What is
; still in use after that goes at the next restart.
Function un.EndRunningProgram
  StrCpy $R9 1
  Call un.ProgramWindows
  StrCpy $R9 0
  ${If} $0 > 0
    DetailPrint "${PRODUCT} is running: asked to quit"
  ${EndIf}
  StrCpy $4 0
  ${Do}
    Call un.ProgramWindows
    ${If} $0 == 0
      Call un.ProgramFree
      ${If} $0 == 1
        Return
      ${EndIf}
    ${EndIf}
    IntOp $4 $4 + 1
    ${If} $4 >= 80
      DetailPrint "$(StillInUse)"
      Return
    ${EndIf}
    Sleep 250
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
    MessageBox MB_OK|MB_ICONINFORMATION "$(NoWebView2)" /SD IDOK
  ${EndIf}
FunctionEnd

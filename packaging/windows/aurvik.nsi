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
; program on disk again when done, whether the install worked or not: the
; update that passes it has ended the program). The users' data (their
; AppData and the machine data folder) is never touched, on install or
; uninstall; only a machine data folder that holds nothing but the log of
; the uninstall's own --neutral run goes with the program.
;
; The folder is always the one under Program Files, and /D= is ignored: what
; lies in it runs as SYSTEM (the repair task) and elevated (the update), so it
; must be a folder only administrators can write, from the moment it exists.
;
; A running program is asked to quit, as on its tray's Quit, before anything
; is copied, whichever way the installer was started.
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
; How long a running program is given to quit (in steps of 250 ms): an
; update starts the installer just before the program exits.
!define QUIT_WAIT_STEPS 120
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
; Whether the runtime the program shows its window with is there: the last
; page offers the start only then.
Var HaveWebView2

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenAsked
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
; The last page offers the start, through the shell as /R does.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(StartProgram)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgramAsUser
; Without the runtime the start would only bring the program's error box.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW OfferStartWhenItCanRun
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
LangString StillInUseUntilRestart ${LANG_ENGLISH} "aurvik.exe is still in use: it is removed \
  when Windows restarts"
LangString StillInUseUntilRestart ${LANG_RUSSIAN} "aurvik.exe ещё используется: он будет \
  удалён при перезапуске Windows"
LangString AskedToQuit ${LANG_ENGLISH} "${PRODUCT} is running: asked to quit"
LangString AskedToQuit ${LANG_RUSSIAN} "${PRODUCT} работает: программу попросили закрыться"
LangString WebView2Missing ${LANG_ENGLISH} "The Microsoft Edge WebView2 Runtime is missing: \
  ${WEBVIEW2_URL}"
LangString WebView2Missing ${LANG_RUSSIAN} "Нет Microsoft Edge WebView2 Runtime: ${WEBVIEW2_URL}"
LangString UpdateFailedInUse ${LANG_ENGLISH} "${PRODUCT} could not be updated to ${VERSION}: \
  aurvik.exe stayed in use by another program, so nothing was changed. ${PRODUCT} was started \
  again as it was; the update can be tried again later."
LangString UpdateFailedInUse ${LANG_RUSSIAN} "Не удалось обновить ${PRODUCT} до версии ${VERSION}: \
  aurvik.exe всё ещё занят другой программой, поэтому ничего не изменено. ${PRODUCT} снова \
  запущен в прежнем виде; обновление можно повторить позже."
LangString UpdateFailed ${LANG_ENGLISH} "${PRODUCT} could not be updated to ${VERSION}: the \
  installer could not write the program's files. ${PRODUCT} was started again from what is on \
  disk; the update can be tried again later."
LangString UpdateFailed ${LANG_RUSSIAN} "Не удалось обновить ${PRODUCT} до версии ${VERSION}: \
  установщик не смог записать файлы программы. ${PRODUCT} снова запущен с диска; обновление \
  можно повторить позже."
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
; The uninstaller NSIS writes carries the installer's version resource: the
; description is one that holds for both.
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} setup"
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
  ${If} $0 == 0
    DetailPrint "$(StillInUseUntilRestart)"
  ${EndIf}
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
  Call un.RemoveLoneSetupLog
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

; $0: how many message windows of a running program there are; each is
; asked to close when $R9 is 1. The program quits on it as on its tray's
; Quit.
!macro PROGRAM_WINDOWS un
Function ${un}ProgramWindows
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
!macroend
!insertmacro PROGRAM_WINDOWS ""
!insertmacro PROGRAM_WINDOWS "un."

; Asks a running aurvik.exe to quit and waits until no window of it is left
; and its exe can be replaced, at most QUIT_WAIT_STEPS. $0: 1 when it can
; be, 0 while something still holds it (the program in another user's
; session, a scanner).
!macro END_RUNNING_PROGRAM un
Function ${un}EndRunningProgram
  StrCpy $R9 1
  Call ${un}ProgramWindows
  StrCpy $R9 0
  ${If} $0 > 0
    DetailPrint "$(AskedToQuit)"
  ${EndIf}
  StrCpy $4 0
  ${Do}
    Call ${un}ProgramWindows
    ${If} $0 == 0
      Call ${un}ProgramFree
      ${If} $0 == 1
        Return
      ${EndIf}
    ${EndIf}
    IntOp $4 $4 + 1
    ${If} $4 >= ${QUIT_WAIT_STEPS}
      StrCpy $0 0
      Return
    ${EndIf}
    Sleep 250
  ${Loop}
FunctionEnd
!macroend
!insertmacro END_RUNNING_PROGRAM ""
!insertmacro END_RUNNING_PROGRAM "un."

; Before anything is copied: a program still in use after its time ends a
; silent run with a code of its own, changing nothing (an update over it
; says why in /P and brings the program back with /R); one with a window
; asks the user.
Function WaitForProgramToEnd
  ${Do}
    Call EndRunningProgram
    ${If} $0 == 1
      Return
    ${EndIf}
    DetailPrint "$(StillInUse)"
    ${If} ${Silent}
      StrCpy $R8 "$(UpdateFailedInUse)"
      Call EndFailedInstall
      SetErrorLevel ${ERROR_SHARING_VIOLATION}
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" IDRETRY retry
    StrCpy $R8 ""
    Call EndFailedInstall
    SetErrorLevel ${ERROR_SHARING_VIOLATION}
    Quit
    retry:
  ${Loop}
FunctionEnd

; An install that ends before its restart section: with /R the program on
; disk (the old one, as nothing was replaced, or what a failed copy left)
; is started again, so an update never leaves the user without it; in /P
; the user is told why ($R8, or the general reason when empty). The start
; comes first: the box may wait long for an answer.
Function EndFailedInstall
  ${If} $Restart == 1
  ${AndIf} ${FileExists} "$INSTDIR\aurvik.exe"
    Call StartProgramAsUser
  ${EndIf}
  ${If} $Passive == 1
    ${If} $R8 == ""
      StrCpy $R8 "$(UpdateFailed)"
    ${EndIf}
    ; No /SD: the box shows although the run is silent.
    MessageBox MB_OK|MB_ICONEXCLAMATION|MB_TOPMOST|MB_SETFOREGROUND "$R8"
  ${EndIf}
FunctionEnd

; A file that could not be written (AllowSkipFiles off) fails the install.
Function .onInstFailed
  StrCpy $R8 ""
  Call EndFailedInstall
FunctionEnd

; The machine data folder of an uninstall that found none: the --neutral run
; writes its setup.log there. With nothing else in it, it goes; anything
; else in it is the user's and stays, with the log.
Function un.RemoveLoneSetupLog
  StrCpy $5 "$APPDATA\${PRODUCT}"
  ${IfNot} ${FileExists} "$5\setup.log"
    Return
  ${EndIf}
  StrCpy $6 0
  FindFirst $7 $8 "$5\*"
  ${DoWhile} $8 != ""
    ${If} $8 != "."
    ${AndIf} $8 != ".."
    ${AndIf} $8 != "setup.log"
      StrCpy $6 1
    ${EndIf}
    FindNext $7 $8
  ${Loop}
  FindClose $7
  ${If} $6 == 0
    Delete "$5\setup.log"
    RMDir "$5"
  ${EndIf}
FunctionEnd

Function CheckWebView2
  StrCpy $HaveWebView2 1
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
    StrCpy $HaveWebView2 0
    DetailPrint "$(WebView2Missing)"
    ; A passive install or an update asks nothing; the program says it again.
    ${If} $Passive == 1
    ${OrIf} $Update == 1
      Return
    ${EndIf}
    MessageBox MB_OK|MB_ICONINFORMATION "$(NoWebView2)" /SD IDOK
  ${EndIf}
FunctionEnd

; The last page's "Start" box: ticked when the program can show its window,
; unticked (and still there) when the runtime is missing.
Function OfferStartWhenItCanRun
  ${If} $HaveWebView2 == 0
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
  ${EndIf}
FunctionEnd

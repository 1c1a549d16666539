; The Windows installer: Velkora Time Tracker for the current user only, without administrator
; rights, in %LOCALAPPDATA%\Programs\Velkora Time Tracker. Made by the build
; (installer.cmake): makensis -DVERSION=x.y.z -DPROGRAM=<exe> -DICON=<ico> -DOUTFILE=<setup.exe>
; [-DBUILT_FROM="Built from commit <sha>"] [-DSIGN=<sign.sh>]
;
; Command line: /S silent; /D=<folder> the folder (last, unquoted); /StartAtSignIn=yes|no
; (without it: the earlier install's choice, else no). The uninstaller takes /S, which keeps
; the user's data. Exit codes: 0 done, 1 cancelled, 2 stopped, 3 the folder cannot be written,
; 4 another setup or uninstall is running, 5 the program did not end when asked.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; Files are packed without their times, so that the same program always makes the same setup.
SetDateSave off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define NAME "Velkora Time Tracker"
!define PUBLISHER "Velkora"
!define EXE "velkora-time-tracker.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelkoraTimeTracker"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The program's tray window answers WM_CLOSE with the same orderly end as Quit.
!define TRAY_WINDOW_CLASS "VelTimeTrackerTray"
!define SETUP_MUTEX "VelkoraTimeTrackerSetup"
; How long the program has to end when asked, in quarter seconds.
!define END_WAIT 80

!define EXIT_FOLDER 3
!define EXIT_BUSY 4
!define EXIT_RUNNING 5

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_PRE skipFolderOnUpgrade
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE folderPageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Open ${NAME}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright ${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
!ifdef BUILT_FROM
  VIAddVersionKey /LANG=${LANG_ENGLISH} "Comments" "${BUILT_FROM}"
!endif

; Signed builds (installer.cmake): the uninstaller is signed before it is packed, the setup
; once it is made.
!ifdef SIGN
  !uninstfinalize '"${SIGN}" uninstaller "%1"' = 0
  !finalize '"${SIGN}" setup "%1"' = 0
!endif

; Ends a run when another setup or uninstall of the program is running (one mutex for both).
!macro ONE_SETUP_AT_A_TIME
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $1 = 183  ; ERROR_ALREADY_EXISTS
    MessageBox MB_OK|MB_ICONSTOP "Another setup or uninstall of ${NAME} is running. Let it finish, then try again." /SD IDOK
    SetErrorLevel ${EXIT_BUSY}
    Quit
  ${EndIf}
!macroend

; Stops the install or uninstall, with `message` in a box (not in silent mode) and its details.
!macro STOP message code
  DetailPrint "${message}"
  MessageBox MB_OK|MB_ICONSTOP "${message}" /SD IDOK
  SetErrorLevel ${code}
  Abort
!macroend

; Asks a running program to end through its tray window, the same end as Quit, and waits
; until its window has gone and its file can be written. It is never killed: while it does
; not end, the user may retry or cancel, and a silent run stops with nothing changed.
!macro END_RUNNING_PROGRAM un
Function ${un}programRunning  ; $1: 1 while the program's window or process is there
  StrCpy $1 0
  FindWindow $0 "${TRAY_WINDOW_CLASS}"
  ${If} $0 <> 0
    StrCpy $1 1
  ${ElseIf} ${FileExists} "$INSTDIR\${EXE}"
    ; A running program's file cannot be opened for writing.
    ClearErrors
    FileOpen $0 "$INSTDIR\${EXE}" a
    ${If} ${Errors}
      StrCpy $1 1
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ${un}endRunningProgram
  ask:
  FindWindow $0 "${TRAY_WINDOW_CLASS}"
  ${If} $0 <> 0
    DetailPrint "Asking ${NAME} to end"
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  ${EndIf}
  StrCpy $2 0
  ${Do}
    Call ${un}programRunning
    ${IfThen} $1 = 0 ${|} Return ${|}
    ${If} $2 >= ${END_WAIT}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME} is still running. Quit it from its icon in the notification area, then choose Retry." /SD IDCANCEL IDRETRY ask
      !insertmacro STOP "${NAME} is still running and did not end when asked: nothing was changed." ${EXIT_RUNNING}
    ${EndIf}
    Sleep 250
    IntOp $2 $2 + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro END_RUNNING_PROGRAM ""
!insertmacro END_RUNNING_PROGRAM "un."

; $0: empty when the install folder can be made and written, else why not.
Function checkFolder
  StrCpy $0 ""
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $1 "$INSTDIR\setup-write-test.tmp" w
  ${If} ${Errors}
    RMDir "$INSTDIR"  ; only if it is empty, as it is when this run made it
    StrCpy $0 "Setup cannot write to $INSTDIR. Choose a folder of your own, such as $LOCALAPPDATA\Programs\${NAME}."
  ${Else}
    FileClose $1
    Delete "$INSTDIR\setup-write-test.tmp"
  ${EndIf}
FunctionEnd

Section "${NAME} (required)" SecProgram
  SectionIn RO
  Call checkFolder
  ${If} $0 != ""
    !insertmacro STOP "$0" ${EXIT_FOLDER}
  ${EndIf}
  Call endRunningProgram

  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Start when I sign in" SecRun
SectionEnd

; After the program's own section, so the value names the program just installed.
Section "-Run at sign-in"
  ${If} ${SectionIsSelected} ${SecRun}
    WriteRegStr HKCU "${RUN_KEY}" "${NAME}" '"$INSTDIR\${EXE}"'
  ${Else}
    DeleteRegValue HKCU "${RUN_KEY}" "${NAME}"
  ${EndIf}
SectionEnd

Function .onInit
  !insertmacro ONE_SETUP_AT_A_TIME
  ; An upgrade keeps the sign-in choice unless the command line makes one.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${NAME}"
  ${If} $0 != ""
    !insertmacro SelectSection ${SecRun}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/StartAtSignIn=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "yes"
      !insertmacro SelectSection ${SecRun}
    ${ElseIf} $1 == "no"
      !insertmacro UnselectSection ${SecRun}
    ${Else}
      MessageBox MB_OK|MB_ICONSTOP "/StartAtSignIn takes yes or no, not $\"$1$\"." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; An upgrade goes where the program already is.
Function skipFolderOnUpgrade
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\${EXE}"
    Abort
  ${EndIf}
FunctionEnd

Function folderPageLeave
  Call checkFolder
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$0"
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro ONE_SETUP_AT_A_TIME
FunctionEnd

; Removes what the installer put in place. The program must have ended first, and its file is
; removed before anything else: if that fails, everything stays as it was.
Section "Uninstall"
  Call un.endRunningProgram
  StrCpy $3 "keep"
  ${If} ${FileExists} "$LOCALAPPDATA\Vel\TimeTracker\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also remove your sign-in and other data of ${NAME} from this computer?$\n$\n$LOCALAPPDATA\Vel\TimeTracker" /SD IDNO IDNO +2
    StrCpy $3 "remove"
  ${EndIf}

  ClearErrors
  Delete "$INSTDIR\${EXE}"
  ${If} ${Errors}
    !insertmacro STOP "$INSTDIR\${EXE} cannot be removed: nothing was removed." ${EXIT_RUNNING}
  ${EndIf}
  Delete "$SMPROGRAMS\${NAME}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${NAME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"  ; only if empty: the folder may hold files of the user's

  ${If} $3 == "remove"
    RMDir /r "$LOCALAPPDATA\Vel\TimeTracker"
    RMDir "$LOCALAPPDATA\Vel"
  ${EndIf}
SectionEnd

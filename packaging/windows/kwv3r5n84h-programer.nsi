; The Windows setup program: the window, kwvctl.exe and the README, for the
; current user (%LOCALAPPDATA%\Programs) by default or, for an
; administrator who chooses it, for all users (Program Files). Polish texts.
; Silent with /S (and /AllUsers or /CurrentUser, and /AddToPath); the
; uninstaller is silent with /S too, and removes exactly what the setup made.
;
; Built by scripts/windows-package.sh, which passes:
;   PRODUCT    the application's name, from CMake
;   VERSION    the project's version, from CMake
;   PUBLISHER  who publishes it, from CMake
;   COPYRIGHT  its copyright line, from CMake
;   ARCH       x86 (the shipped 32-bit setup) or amd64
;   FILES      the folder of what is installed: kwv3r5n84h-programer.exe,
;              kwvctl.exe, README.txt and copyright.txt (CR LF text)
;   ICON       the window's icon (.ico), for the setup and the uninstaller
;   OUTFILE    the setup program to write

Unicode true
Target ${ARCH}-unicode
SetCompressor /SOLID lzma

!define WINDOW_EXE "kwv3r5n84h-programer.exe"
!define UNINSTALL_EXE "uninstall.exe"
!define UNINSTALL_LIST "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALL_LIST}\kwv3r5n84h-programer"
; The uninstaller's copy for the quiet uninstall, which runs it from there
; and waits for it (see QuietUninstallString).
!define UNINSTALL_COPY "%TEMP%\kwv3r5n84h-programer-uninstall.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

; Per user unless an administrator asks for all users (on the page, or with
; /AllUsers); a new version goes where the last one went.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!if ${ARCH} == amd64
  !define MULTIUSER_USE_PROGRAMFILES64
!endif
!define MULTIUSER_INIT_TEXT_ADMINREQUIRED "$(^Caption) wymaga uprawnień administratora."
!define MULTIUSER_INIT_TEXT_POWERREQUIRED "$(^Caption) wymaga co najmniej uprawnień użytkownika zaawansowanego."
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE "To konto nie ma uprawnień, by zainstalować $(^Name) dla wszystkich użytkowników tego komputera."
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include StrFunc.nsh
!include WinMessages.nsh
!include Sections.nsh
${Using:StrFunc} StrStr
${Using:StrFunc} UnStrRep

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${FILES}\copyright.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${WINDOW_EXE}"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Polish"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_POLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_POLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_POLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_POLISH} "FileDescription" "Instalator programu ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_POLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_POLISH} "LegalCopyright" "${COPYRIGHT}"


Section "!${PRODUCT}" SecProgram
  SectionIn RO
  ; What the setup is about to make where nothing was yet: the list of
  ; installed programs (a fresh user's has none) and the folder that holds
  ; the program's folder. The uninstaller removes them, when empty, only if
  ; this or an earlier setup made them.
  ReadRegDWORD $R0 SHCTX "${UNINSTALL_KEY}" "SetupMadeList"
  ClearErrors
  EnumRegKey $0 SHCTX "${UNINSTALL_LIST}" 0
  ${If} ${Errors}
    StrCpy $R0 1
  ${EndIf}
  ReadRegDWORD $R1 SHCTX "${UNINSTALL_KEY}" "SetupMadeParent"
  ${GetParent} "$INSTDIR" $0
  ${IfNot} ${FileExists} "$0\*.*"
    StrCpy $R1 1
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${FILES}\${WINDOW_EXE}"
  File "${FILES}\kwvctl.exe"
  File "${FILES}\README.txt"
  File "${FILES}\copyright.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALL_EXE}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${WINDOW_EXE}" "" \
    "$INSTDIR\${WINDOW_EXE}" 0

  ; The entry in Windows' list of installed programs (HKCU or HKLM, as the
  ; install mode says).
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${WINDOW_EXE},0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALL_EXE}" /$MultiUser.InstallMode'
  ; The quiet uninstall returns once everything is removed: the uninstaller
  ; runs in place of its folder (_?=), from a copy in the temporary folder
  ; that the system's command interpreter waits for and then deletes, since
  ; a program cannot delete its own file while it runs.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$SYSDIR\cmd.exe" /d /c "copy /y "$INSTDIR\${UNINSTALL_EXE}" "${UNINSTALL_COPY}" >nul && start "" /wait "${UNINSTALL_COPY}" /$MultiUser.InstallMode /S _?=$INSTDIR& del "${UNINSTALL_COPY}""'
  ${If} $R0 == 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "SetupMadeList" 1
  ${EndIf}
  ${If} $R1 == 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "SetupMadeParent" 1
  ${EndIf}
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Off unless the user ticks it: kwvctl.exe's folder at the end of the
; user's PATH, for new console windows.
Section /o "Dodaj folder kwvctl.exe do zmiennej PATH" SecPath
  ReadRegStr $0 HKCU "Environment" "Path"
  ${StrStr} $1 ";$0;" ";$INSTDIR;"
  ${If} $1 == ""
    StrCpy $2 $0 1 -1
    ${If} $0 == ""
    ${OrIf} $2 == ";"
      StrCpy $0 "$0$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKCU "Environment" "Path" "$0"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
  ${EndIf}
SectionEnd

Section "Uninstall"
  ReadRegDWORD $R0 SHCTX "${UNINSTALL_KEY}" "SetupMadeList"
  ReadRegDWORD $R1 SHCTX "${UNINSTALL_KEY}" "SetupMadeParent"
  Delete "$INSTDIR\${WINDOW_EXE}"
  Delete "$INSTDIR\kwvctl.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\copyright.txt"
  Delete "$INSTDIR\${UNINSTALL_EXE}"
  RMDir "$INSTDIR"
  ; The folder above it and the list of installed programs only where a
  ; setup made them, and only when nothing else is left in them.
  ${If} $R1 == 1
    ${un.GetParent} "$INSTDIR" $0
    RMDir "$0"
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${If} $R0 == 1
    DeleteRegKey /ifempty SHCTX "${UNINSTALL_LIST}"
  ${EndIf}

  ; Our folder out of the user's PATH, wherever it stands; the value goes
  ; when nothing else is left in it.
  ReadRegStr $0 HKCU "Environment" "Path"
  ${If} $0 != ""
    ${UnStrRep} $1 ";$0;" ";$INSTDIR;" ";"
    ${If} $1 != ";$0;"
      StrCpy $1 $1 -1 1
      ${If} $1 == ""
        DeleteRegValue HKCU "Environment" "Path"
      ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" "$1"
      ${EndIf}
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
    ${EndIf}
  ${EndIf}
SectionEnd

Function .onInit
  !insertmacro MULTIUSER_INIT
  ; /AddToPath ticks the PATH box, for a silent install.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AddToPath" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

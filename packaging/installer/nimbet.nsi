; The per-user installer of Nimbet: no administrator rights, everything under
; the current user (the program in %LOCALAPPDATA%\Programs\Nimbet, the
; Start-menu shortcut, the start-at-login value and the uninstall entry in
; HKCU). Built by packaging/installer/build-installer:
;
;   makensis -DVERSION=1.2.40 -DEXE=nimbet.exe -DICON=nimbet.ico -DOUTFILE=setup.exe nimbet.nsi
;
; SIGN, when defined, is a command run on the installer and on the
; uninstaller inside it, with the file's path in place of %1 (a release signs
; them with the publisher's certificate; see the README).

; nimbet.exe is a 64-bit program; so is its installer (it also runs where
; Windows has no 32-bit layer).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; The same inputs make the same installer: no file dates are stored (the
; installed files get the time of installation).
SetDateSave off

!macro REQUIRE_DEFINE name
  !ifndef ${name}
    !error "${name} must be defined"
  !endif
!macroend
!insertmacro REQUIRE_DEFINE VERSION
!insertmacro REQUIRE_DEFINE EXE
!insertmacro REQUIRE_DEFINE ICON
!insertmacro REQUIRE_DEFINE OUTFILE
!ifdef SIGN
  !finalize '${SIGN}'
  !uninstfinalize '${SIGN}'
!endif

!define PRODUCT "Nimbet"
!define PUBLISHER "Nimbet"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Nimbet"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define LINK_SCHEME_KEY "Software\Classes\nimlink"
!define PACK_TYPE_KEY "Software\Classes\Nimbet.petpack"
!define PACK_EXTENSION_KEY "Software\Classes\.petpack"
!define PACK_PROGID "Nimbet.petpack"
!define SHCNE_ASSOCCHANGED 0x08000000

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include stop_player.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Nimbet"
; An update goes where the last installation went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\nimbet.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; Windows's language chooses: Chinese for any Chinese (the installer matches
; the primary language when no exact one is there), English, the first
; loaded, for everything else.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString SectionProgram ${LANG_ENGLISH} "Nimbet desktop pet (required)"
LangString SectionAutostart ${LANG_ENGLISH} "Start when Windows starts"
LangString PlayerStillRunning ${LANG_ENGLISH} \
  "Nimbet is still running.$\r$\nRight-click the pet, choose “Exit”, then click “Retry”."
LangString PlayerDialogStillOpen ${LANG_ENGLISH} \
  "A Nimbet dialog is not responding.$\r$\nClose it or end Nimbet, then click “Retry”."
LangString AskRemoveData ${LANG_ENGLISH} \
  "Also delete your pets and settings?$\r$\n$\r$\n$APPDATA\Nimbet$\r$\n$\r$\nChoose “No” to keep them for when you install Nimbet again."
LangString DataNotRemoved ${LANG_ENGLISH} \
  "Some pets and settings could not be deleted. They are still in:$\r$\n$\r$\n$APPDATA\Nimbet"

LangString SectionProgram ${LANG_SIMPCHINESE} "Nimbet 桌宠（必需）"
LangString SectionAutostart ${LANG_SIMPCHINESE} "开机时自动启动"
LangString PlayerStillRunning ${LANG_SIMPCHINESE} \
  "Nimbet 仍在运行。$\r$\n请右键点击宠物，选择“退出桌宠”，然后点“重试”。"
LangString PlayerDialogStillOpen ${LANG_SIMPCHINESE} \
  "Nimbet 的对话框没有响应。$\r$\n请关闭它或结束 Nimbet，然后点“重试”。"
LangString AskRemoveData ${LANG_SIMPCHINESE} \
  "是否同时删除你的宠物和设置？$\r$\n$\r$\n$APPDATA\Nimbet$\r$\n$\r$\n选择“否”会保留它们，再次安装 Nimbet 后仍可使用。"
LangString DataNotRemoved ${LANG_SIMPCHINESE} \
  "部分宠物和设置未能删除，仍留在：$\r$\n$\r$\n$APPDATA\Nimbet"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Nimbet setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "© Nimbet"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "Nimbet 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "© Nimbet"

!insertmacro DEFINE_STOP_PLAYER ""
!insertmacro DEFINE_STOP_PLAYER "un."

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; A silent install has no finish page, and it is how an update runs
; unattended: a player it had to close would just be gone. The new one takes
; its place (as the user, whose installer this is, in its own folder); when
; none was running, none is started.
Function .onInstSuccess
  ${If} ${Silent}
  ${AndIf} $PlayerClosed = 1
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\nimbet.exe"'
  ${EndIf}
FunctionEnd

Section "$(SectionProgram)" SecProgram
  SectionIn RO
  Call StopPlayer
  SetOutPath "$INSTDIR"
  File "/oname=nimbet.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Nimbet.lnk" "$INSTDIR\nimbet.exe" "" "$INSTDIR\nimbet.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\nimbet.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "$(SectionAutostart)" SecAutostart
  WriteRegStr HKCU "${RUN_KEY}" "Nimbet" '"$INSTDIR\nimbet.exe"'
SectionEnd

; An update without start-at-login takes away what an earlier one set.
Section "-AutostartOff"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    Call RemoveOurAutostart
  ${EndIf}
SectionEnd

!macro DEFINE_REMOVE_AUTOSTART un
Function ${un}RemoveOurAutostart
  ReadRegStr $0 HKCU "${RUN_KEY}" "Nimbet"
  ${If} $0 == '"$INSTDIR\nimbet.exe"'
    DeleteRegValue HKCU "${RUN_KEY}" "Nimbet"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro DEFINE_REMOVE_AUTOSTART ""
!insertmacro DEFINE_REMOVE_AUTOSTART "un."

; Leaves in $0 the program that the shortcut $0 opens ("" when it is no
; shortcut that can be read).
Function un.ShortcutTarget
  Push $1  ; IShellLinkW
  Push $2  ; IPersistFile
  Push $3  ; the program
  Push $4  ; an HRESULT
  StrCpy $3 ""
  ; CLSID_ShellLink, CLSCTX_INPROC_SERVER, IID_IShellLinkW
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r4'
  ${If} $4 = 0
    System::Call '$1->0(g "{0000010B-0000-0000-C000-000000000046}", *p .r2) i .r4'  ; IID_IPersistFile
    ${If} $4 = 0
      System::Call '$2->5(w r0, i 0) i .r4'  ; IPersistFile::Load
      ${If} $4 = 0
        System::Call '$1->3(w .r3, i ${NSIS_MAX_STRLEN}, p 0, i 0)'  ; IShellLinkW::GetPath
      ${EndIf}
      System::Call '$2->2()'  ; Release
    ${EndIf}
    System::Call '$1->2()'
  ${EndIf}
  StrCpy $0 $3
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; Removes the path on top of the stack with everything below it. A junction
; or symbolic link, at the top or anywhere below, is removed itself and never
; entered: a pet folder may hold a link made by hand, and what it points to
; is not the player's data (RMDir /r follows such links and empties their
; targets). What cannot be removed stays; the caller looks at what is left.
Function un.RemoveTree
  Exch $0  ; the path
  Push $1  ; its attributes
  Push $2  ; a search in it
  Push $3  ; a name found there
  System::Call 'kernel32::GetFileAttributesW(w r0) i .r1'
  ${If} $1 <> -1  ; INVALID_FILE_ATTRIBUTES: gone already
    IntOp $2 $1 & 0x410  ; FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT
    ${If} $2 = 0x10  ; a folder, not a link to one
      FindFirst $2 $3 "$0\*"
      ${DoWhile} $3 != ""
        ${If} $3 != "."
        ${AndIf} $3 != ".."
          Push "$0\$3"
          Call un.RemoveTree
        ${EndIf}
        FindNext $2 $3
      ${Loop}
      FindClose $2
    ${EndIf}
    IntOp $2 $1 & 0x1  ; FILE_ATTRIBUTE_READONLY
    ${If} $2 <> 0
      IntOp $2 $1 ^ 0x1
      System::Call 'kernel32::SetFileAttributesW(w r0, i r2)'
    ${EndIf}
    ; Neither call follows a link: a link to a folder goes as a folder, a
    ; link to a file as a file.
    IntOp $2 $1 & 0x10
    ${If} $2 <> 0
      System::Call 'kernel32::RemoveDirectoryW(w r0)'
    ${Else}
      System::Call 'kernel32::DeleteFileW(w r0)'
    ${EndIf}
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "Uninstall"
  Call un.StopPlayer
  ; Only what the installer put here: the folder itself goes only when it
  ; is then empty (the user may have chosen a folder of their own).
  Delete "$INSTDIR\nimbet.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The shortcut and the uninstall entry are shared by every installation
  ; (one name each): they go only while they are still this one's, not when
  ; a later installation elsewhere has taken them over.
  StrCpy $0 "$SMPROGRAMS\Nimbet.lnk"
  Call un.ShortcutTarget
  ${If} $0 == "$INSTDIR\nimbet.exe"
    Delete "$SMPROGRAMS\Nimbet.lnk"
  ${EndIf}
  Call un.RemoveOurAutostart

  ; The player registers the nimlink scheme and the .petpack type for
  ; itself; they go when they open this installation's nimbet.exe, not a
  ; copy elsewhere.
  StrCpy $1 '"$INSTDIR\nimbet.exe" "%1"'
  ReadRegStr $0 HKCU "${LINK_SCHEME_KEY}\shell\open\command" ""
  ${If} $0 == $1
    DeleteRegKey HKCU "${LINK_SCHEME_KEY}"
  ${EndIf}
  ReadRegStr $0 HKCU "${PACK_TYPE_KEY}\shell\open\command" ""
  ${If} $0 == $1
    DeleteRegKey HKCU "${PACK_TYPE_KEY}"
    DeleteRegValue HKCU "${PACK_EXTENSION_KEY}\OpenWithProgids" "${PACK_PROGID}"
    DeleteRegKey /ifempty HKCU "${PACK_EXTENSION_KEY}\OpenWithProgids"
    ReadRegStr $0 HKCU "${PACK_EXTENSION_KEY}" ""
    ${If} $0 == "${PACK_PROGID}"
      DeleteRegValue HKCU "${PACK_EXTENSION_KEY}" ""
    ${EndIf}
    DeleteRegKey /ifempty HKCU "${PACK_EXTENSION_KEY}"
  ${EndIf}
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "UninstallString"
  ${If} $0 == '"$INSTDIR\uninstall.exe"'
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}

  ; The user's pets, settings and account link stay unless they say
  ; otherwise (a silent uninstall keeps them).
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(AskRemoveData)" /SD IDNO IDNO keep_data
    Push "$APPDATA\Nimbet"
    Call un.RemoveTree
    System::Call 'kernel32::GetFileAttributesW(w "$APPDATA\Nimbet") i .r0'
    ${If} $0 <> -1
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(DataNotRemoved)" /SD IDOK
    ${EndIf}
  keep_data:
SectionEnd

; Closing the players of this installation before their files change.
;
; Every window of a nimbet.exe that runs from $INSTDIR is asked to close, the
; way its own menu closes it; programs that are not this installation's
; player (a portable copy included) are never touched. A player that does
; not end within ten seconds, or whose dialog does not close within that
; time, is left running and the user is asked to close it (in a silent run:
; the run fails). $PlayerClosed is then 1 if a player was closed, so that a
; silent update can start it again once the new files are in place.

!include LogicLib.nsh
!include WinMessages.nsh

!define PET_WINDOW_CLASS "DesktopPetWindow"
!define DIALOG_WINDOW_CLASS "NimbetDialog"
!define SYNCHRONIZE_QUERY_LIMITED 0x101000  ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION

Var PlayerClosed

!macro DEFINE_STOP_PLAYER un
; $R1: a top-level window; leaves in $R3 a handle of its process when that
; process is this installation's player (the caller closes it), else 0.
Function ${un}OpenOurProcess
  System::Call 'user32::GetWindowThreadProcessId(p $R1, *i .R2)'
  System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE_QUERY_LIMITED}, i 0, i $R2) p .R3'
  ${If} $R3 P<> 0
    StrCpy $R4 ""
    System::Call 'kernel32::QueryFullProcessImageNameW(p $R3, i 0, w .R4, *i ${NSIS_MAX_STRLEN})'
    ${If} $R4 != "$INSTDIR\nimbet.exe"  ; a case-insensitive comparison, as Windows compares paths
      System::Call 'kernel32::CloseHandle(p $R3)'
      StrCpy $R3 0
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ${un}StopPlayer
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  StrCpy $PlayerClosed 0
  ; An open pair-code or other prompt is cancelled first: a player still
  ; in its first run has no pet window yet and ends with its prompt.
  StrCpy $R1 0
  ${Do}
    FindWindow $R1 "${DIALOG_WINDOW_CLASS}" "" 0 $R1
    ${If} $R1 = 0
      ${Break}
    ${EndIf}
    Call ${un}OpenOurProcess
    ${If} $R3 P<> 0
      SendMessage $R1 ${WM_CLOSE} 0 0 /TIMEOUT=5000
      ; The dialog goes (and a player in its first run ends with it); a hung
      ; player keeps it, and would be found again and again.
      StrCpy $R5 10  ; seconds
      ${Do}
        System::Call 'kernel32::WaitForSingleObject(p $R3, i 1000) i .R4'
        System::Call 'user32::IsWindow(p $R1) i .R2'
        ${If} $R4 = 0  ; WAIT_OBJECT_0: the player ended
        ${OrIf} $R2 = 0
          ${Break}
        ${EndIf}
        IntOp $R5 $R5 - 1
      ${LoopUntil} $R5 = 0
      System::Call 'kernel32::CloseHandle(p $R3)'
      ${If} $R5 = 0
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(PlayerDialogStillOpen)" /SD IDCANCEL IDRETRY retry_dialog
        Abort
      retry_dialog:
      ${Else}
        ; The player ended with its dialog (in its first run it has no pet
        ; window), or its pet window is closed below.
        StrCpy $PlayerClosed 1
      ${EndIf}
      StrCpy $R1 0  ; the closed window no longer marks a place in the list
    ${EndIf}
  ${Loop}
  StrCpy $R1 0
  ${Do}
    FindWindow $R1 "${PET_WINDOW_CLASS}" "" 0 $R1
    ${If} $R1 = 0
      ${Break}
    ${EndIf}
    Call ${un}OpenOurProcess
    ${If} $R3 P<> 0
      SendMessage $R1 ${WM_CLOSE} 0 0 /TIMEOUT=5000
      System::Call 'kernel32::WaitForSingleObject(p $R3, i 10000) i .R5'
      System::Call 'kernel32::CloseHandle(p $R3)'
      ${If} $R5 <> 0
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(PlayerStillRunning)" /SD IDCANCEL IDRETRY again
        Abort
      again:
      ${Else}
        StrCpy $PlayerClosed 1
      ${EndIf}
      StrCpy $R1 0
    ${EndIf}
  ${Loop}
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
FunctionEnd
!macroend

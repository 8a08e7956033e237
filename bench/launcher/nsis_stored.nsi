; The peer a publisher would pick instead of the launcher: an NSIS installer that
; stores the installer uncompressed, extracts it to the user's temporary folder,
; runs it, waits for it and deletes it. No window of its own, and NSIS's own
; check of its file left on, as a publisher would leave it.
;   makensis -DOUT=stored.exe -DPAYLOAD=installer.exe nsis_stored.nsi
; run.sh builds one for each package size, around the same bytes as the package's
; installer.
Unicode true
RequestExecutionLevel user
SilentInstall silent
SetCompress off
Name "Tirvo"
OutFile "${OUT}"

Section
  File "/oname=$TEMP\Installer Tirvo.exe" "${PAYLOAD}"
  ExecWait '"$TEMP\Installer Tirvo.exe"'
  Delete "$TEMP\Installer Tirvo.exe"
SectionEnd

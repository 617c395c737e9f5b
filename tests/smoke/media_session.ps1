# Reads Windows' media sessions (what the media overlay, the lock screen and
# the media keys act on) for the smoke driver's "media controls" step, in
# Windows PowerShell 5.1, whose WinRT type projection reaches the session
# manager without any header or library of ours. Waits up to -Seconds for a
# session whose application id is -AppId, then prints one line per fact,
# "<key><TAB><value>", UTF-8:
#   session       the application id of each session Windows lists
#   current       the current session's application id (empty: none)
#   name-appinfo  the display name Windows resolves for -AppId (AppInfo)
#   name-start    the name of the Start menu's entry with that id (Get-StartApps)
#   name-registry HKCU\Software\Classes\AppUserModelId\<id>'s DisplayName
#   unavailable   why the session manager cannot be reached here
#   unresolved    "<source>: why" for a name source that gave nothing
#   done          the last line: the report is whole
#
#   powershell.exe -NoProfile -ExecutionPolicy Bypass -File media_session.ps1 -AppId <id> [-Seconds N]
[CmdletBinding()]
param(
  [Parameter(Mandatory = $true)][string]$AppId,
  [int]$Seconds = 30
)
$ErrorActionPreference = "Stop"
[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false)

function Say([string]$Key, [string]$Value) {
  # One line each, whatever the value holds.
  [Console]::Out.WriteLine($Key + "`t" + ($Value -replace "[`r`n`t]", " "))
}

try {
  Add-Type -AssemblyName System.Runtime.WindowsRuntime
  $managerType = [Windows.Media.Control.GlobalSystemMediaTransportControlsSessionManager, Windows.Media.Control, ContentType=WindowsRuntime]
  # WinRT's asynchronous operations, awaited as .NET tasks.
  $asTask = [System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object {
    $_.Name -eq "AsTask" -and $_.GetParameters().Count -eq 1 -and
    $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1'
  } | Select-Object -First 1
  $task = $asTask.MakeGenericMethod($managerType).Invoke($null, @($managerType::RequestAsync()))
  if (-not $task.Wait(10000)) { throw "RequestAsync gave no answer within 10 s" }
  $manager = $task.Result
} catch {
  Say "unavailable" "$($_.Exception.Message)"
  Say "done" ""
  exit 0
}

# Sessions come and go as pages start and stop sound: look again until ours
# is there or the time is up.
$deadline = (Get-Date).AddSeconds($Seconds)
do {
  $sessions = @($manager.GetSessions())
  if ($sessions | Where-Object { $_.SourceAppUserModelId -eq $AppId }) { break }
  Start-Sleep -Milliseconds 250
} while ((Get-Date) -lt $deadline)

foreach ($session in $sessions) { Say "session" $session.SourceAppUserModelId }
$current = $manager.GetCurrentSession()
Say "current" $(if ($current) { $current.SourceAppUserModelId } else { "" })

# The name Windows shows for the id, from each place it may take it.
try {
  $appInfoType = [Windows.ApplicationModel.AppInfo, Windows.ApplicationModel, ContentType=WindowsRuntime]
  $name = $appInfoType::GetFromAppUserModelId($AppId).DisplayInfo.DisplayName
  if ($name) { Say "name-appinfo" $name } else { Say "unresolved" "app info: no name" }
} catch {
  Say "unresolved" "app info: $($_.Exception.Message)"
}
try {
  $entry = Get-StartApps | Where-Object { $_.AppID -eq $AppId } | Select-Object -First 1
  if ($entry) { Say "name-start" $entry.Name } else { Say "unresolved" "Start menu: no entry with this id" }
} catch {
  Say "unresolved" "Start menu: $($_.Exception.Message)"
}
$key = Get-ItemProperty -LiteralPath "HKCU:\Software\Classes\AppUserModelId\$AppId" -ErrorAction SilentlyContinue
if ($key -and $key.DisplayName) { Say "name-registry" $key.DisplayName }
else { Say "unresolved" "registry: no DisplayName under HKCU\Software\Classes\AppUserModelId\$AppId" }
Say "done" ""
exit 0

# Runs the smoke driver with both page servers, as the Windows job does in
# each pass: the driver serves the test page itself (and takes it away for
# the offline start), and serves it again with the signed editions' page
# (reached through a redirect) and updates over https. Each request goes to page-server.log
# in the evidence folder; the driver writes its own lines, UTF-8, to
# driver.log there and prints them.
#
#   smoke_commands.ps1 -Smoke <smoke folder> -Evidence <folder> -Python <python.exe> -Minutes <N> [-AsUser <user>]
#
# -Minutes: the pass's limit; no step starts after it, and a pass as another
# user is ended a few minutes after it (the workflow's step allows more).
# -AsUser: the driver starts itself again as that local user (password in
# SMOKE_USER_PASSWORD), who must be able to read the smoke folder and write
# the evidence folder.
[CmdletBinding()]
param(
  [Parameter(Mandatory = $true)][string]$Smoke,
  [Parameter(Mandatory = $true)][string]$Evidence,
  [Parameter(Mandatory = $true)][string]$Python,
  [Parameter(Mandatory = $true)][int]$Minutes,
  [string]$AsUser = ""
)
$ErrorActionPreference = "Stop"

$log = ">> `"$Evidence\page-server.log`" 2>> `"$Evidence\page-server-errors.log`""
$server = "cmd /d /s /c `"`"$Python`" `"$Smoke\page_server.py`" $log`""
# The same, also serving the signed test editions' page and their updates
# over https on <port + 1>, their player address (dev.localhost) redirected
# to localhost, another origin.
$port = [int](Get-Content (Join-Path $Smoke "page-port") -TotalCount 1).Trim()
$redirect = "cmd /d /s /c `"`"$Python`" `"$Smoke\page_server.py`" --https-port $($port + 1) " +
            "--cert `"$Smoke\pki\server.crt`" --key `"$Smoke\pki\server.key`" --redirect " +
            "--updates `"$Smoke\updates`" $log`""

$arguments = @("--keep", "--timeout", "120", "--run-minutes", "$Minutes", "--log", "$Evidence\driver.log",
               "--page-server", $server, "--redirect-server", $redirect, "--updates", "$Smoke\updates")
if ($AsUser) { $arguments += @("--as-user", $AsUser) }
# --keep: on failure the test edition stays as it is (window, install,
# browser data) for the next step to gather.
& (Join-Path $Smoke "smoke_driver.exe") @arguments (Join-Path $Smoke "RadioKAMBRUL.exe")
$result = $LASTEXITCODE
Get-Content "$Evidence\page-server.log", "$Evidence\page-server-errors.log" -ErrorAction SilentlyContinue
exit $result

# A local standard user for the smoke run's second pass, made for this run
# alone: a member of Users and of nothing else (no administrator, so its
# programs run at medium integrity), with a random password that is masked in
# the job's log and never written to disk. The smoke folder is copied where
# the user may read and write it (the workspace's folder may not let it), and
# its evidence goes there too.
#
#   standard_user.ps1 -Name <user> -Smoke <smoke folder> -Folder <user's copy> [-Remove]
#
# Prints nothing secret. On GitHub it hands the password to the next steps as
# SMOKE_USER_PASSWORD (through GITHUB_ENV); elsewhere it prints where it went.
# -Remove deletes the user, its profile and the copy.
[CmdletBinding()]
param(
  [Parameter(Mandatory = $true)][string]$Name,
  [string]$Smoke = "smoke",
  [Parameter(Mandatory = $true)][string]$Folder,
  [switch]$Remove
)
$ErrorActionPreference = "Stop"

function Remove-StandardUser {
  $user = Get-LocalUser -Name $Name -ErrorAction SilentlyContinue
  if ($user) {
    # The profile goes with the account: the next run starts from a new user.
    Get-CimInstance Win32_UserProfile | Where-Object { $_.SID -eq $user.SID.Value } | Remove-CimInstance
    Remove-LocalUser -Name $Name
  }
  if (Test-Path $Folder) { Remove-Item $Folder -Recurse -Force }
}

if ($Remove) {
  Remove-StandardUser
  Write-Host "removed $Name and $Folder"
  exit 0
}

Remove-StandardUser

# 24 random bytes as base64, and a digit and a sign: every complexity rule met.
$bytes = [byte[]]::new(24)
[System.Security.Cryptography.RandomNumberGenerator]::Create().GetBytes($bytes)
$password = [Convert]::ToBase64String($bytes) + "7!"
if ($env:GITHUB_ACTIONS) { Write-Host "::add-mask::$password" }
$secure = ConvertTo-SecureString $password -AsPlainText -Force
New-LocalUser -Name $Name -Password $secure -PasswordNeverExpires -AccountNeverExpires `
  -Description "Radio KAMBRUL smoke run: a listener without administrator rights" | Out-Null
# Users by its well-known SID (the group's name depends on the system's
# language); a new account may be in it already.
$users = Get-LocalGroupMember -SID "S-1-5-32-545" | Where-Object { $_.Name -like "*\$Name" }
if (-not $users) { Add-LocalGroupMember -SID "S-1-5-32-545" -Member $Name }

$administrators = Get-LocalGroupMember -SID "S-1-5-32-544" | Where-Object { $_.Name -like "*\$Name" }
if ($administrators) { throw "$Name is an administrator: the pass would prove nothing" }

New-Item -ItemType Directory -Force $Folder | Out-Null
Copy-Item (Join-Path $Smoke "*") $Folder -Recurse -Force
# Modify on the copy (its evidence is written there), inherited by what it holds.
& icacls $Folder /grant "${Name}:(OI)(CI)M" /T /Q | Out-Null
if ($LASTEXITCODE -ne 0) { throw "icacls could not give $Name the folder $Folder" }

if ($env:GITHUB_ENV) {
  "SMOKE_USER_PASSWORD=$password" | Out-File -FilePath $env:GITHUB_ENV -Append -Encoding utf8
  Write-Host "made $Name (Users only); its copy of the smoke folder is $Folder"
} else {
  $env:SMOKE_USER_PASSWORD = $password
  Write-Host "made $Name (Users only); its copy is $Folder; the password is in `$env:SMOKE_USER_PASSWORD of this session"
}

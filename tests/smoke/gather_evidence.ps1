# Gathers what one pass of the smoke run left, right after it and before
# anything of it is ended: the screen as the pass left it (the player, or
# the question it asked), the browser's crash reports from the test
# edition's user data, and the list of what the test edition installed.
#
#   gather_evidence.ps1 -Into <evidence folder> -Installed <the test edition's install folder>
#
# Never fails the job: what cannot be read is said in the log.
[CmdletBinding()]
param(
  [Parameter(Mandatory = $true)][string]$Into,
  [Parameter(Mandatory = $true)][string]$Installed
)
New-Item -ItemType Directory -Force $Into | Out-Null

try {
  Add-Type -AssemblyName System.Windows.Forms, System.Drawing
  $screen = [System.Windows.Forms.SystemInformation]::VirtualScreen
  $bitmap = New-Object System.Drawing.Bitmap $screen.Width, $screen.Height
  $graphics = [System.Drawing.Graphics]::FromImage($bitmap)
  $graphics.CopyFromScreen($screen.Location, [System.Drawing.Point]::Empty, $screen.Size)
  $bitmap.Save((Join-Path $Into "desktop.png"), [System.Drawing.Imaging.ImageFormat]::Png)
  $graphics.Dispose()
  $bitmap.Dispose()
} catch { Write-Host "no screenshot: $_" }

# (with --keep the browser may still hold some of its files open)
Get-ChildItem $Installed -Recurse -Directory -Filter Crashpad -ErrorAction SilentlyContinue |
  ForEach-Object { Copy-Item $_.FullName (Join-Path $Into "Crashpad") -Recurse -Force -ErrorAction Continue }
Get-ChildItem $Installed -Recurse -ErrorAction SilentlyContinue |
  Select-Object FullName, Length, LastWriteTime | Out-File (Join-Path $Into "installed-files.txt")
Write-Host "gathered into $Into"
exit 0

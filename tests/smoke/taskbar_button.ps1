# Reads the taskbar's buttons through UI Automation for the smoke driver's
# "mute button" step, in Windows PowerShell 5.1 (its UI Automation client
# needs nothing declared by hand). Prints one line per fact,
# "<key><TAB><value>", UTF-8:
#   button       the name of each button the taskbar's task list shows
#   unavailable  why the taskbar cannot be read here (no taskbar, no UI Automation)
#   done         the last line: the report is whole
#
#   powershell.exe -NoProfile -ExecutionPolicy Bypass -File taskbar_button.ps1
[CmdletBinding()]
param()
$ErrorActionPreference = "Stop"
[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false)

function Say([string]$Key, [string]$Value) {
  [Console]::Out.WriteLine($Key + "`t" + ($Value -replace "[`r`n`t]", " "))
}

try {
  Add-Type -AssemblyName UIAutomationClient, UIAutomationTypes
  $automation = [System.Windows.Automation.AutomationElement]
  $root = $automation::RootElement
  $byClass = New-Object System.Windows.Automation.PropertyCondition($automation::ClassNameProperty, "Shell_TrayWnd")
  $taskbar = $root.FindFirst([System.Windows.Automation.TreeScope]::Children, $byClass)
  if (-not $taskbar) { throw "no taskbar (Shell_TrayWnd) on this desktop: Explorer's shell does not run here" }
  $byType = New-Object System.Windows.Automation.PropertyCondition($automation::ControlTypeProperty,
    [System.Windows.Automation.ControlType]::Button)
  # The task list's buttons, and every other button of the taskbar: their
  # names say which is a running window's.
  foreach ($button in $taskbar.FindAll([System.Windows.Automation.TreeScope]::Descendants, $byType)) {
    Say "button" $button.Current.Name
  }
} catch {
  Say "unavailable" "$($_.Exception.Message)"
}
Say "done" ""
exit 0

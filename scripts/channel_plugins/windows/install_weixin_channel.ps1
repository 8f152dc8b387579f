# Installs the Weixin channel plugin through the runtime's own tool, updates it
# when it is already there, enables it and restarts the gateway so that it is
# loaded. Never asks anything.
$ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'
$step = '[install_weixin_channel]'
$plugin = 'tarnwick-weixin'

$extra = @()
if ($env:APPDATA) { $extra += (Join-Path $env:APPDATA 'npm') }
if ($env:ProgramFiles) { $extra += (Join-Path $env:ProgramFiles 'nodejs') }
foreach ($dir in $extra) {
  if ($dir -and (Test-Path $dir) -and -not (($env:Path -split ';') -contains $dir)) { $env:Path = "$env:Path;$dir" }
}

$command = Get-Command tarnwick -ErrorAction SilentlyContinue
if (-not $command) {
  [Console]::Error.WriteLine("$step error: the tarnwick command was not found; install Tarnwick first")
  exit 1
}
$tool = $command.Source
Write-Output "$step using $tool"

function Invoke-Tool([string[]]$Arguments) {
  $ErrorActionPreference = 'Continue'
  $output = (& $tool @Arguments 2>&1 | Out-String).Trim()
  return @{ Code = $LASTEXITCODE; Output = $output }
}

Write-Output "$step installing plugin $plugin"
$result = Invoke-Tool @('plugins', 'install', $plugin)
if ($result.Code -ne 0) {
  $lowered = $result.Output.ToLowerInvariant()
  if ($lowered.Contains('already exists') -or $lowered.Contains('already installed') -or $lowered.Contains('is already present')) {
    Write-Output "$step plugin $plugin is already installed; updating it"
    $update = Invoke-Tool @('plugins', 'update', $plugin)
    if ($update.Code -ne 0) {
      # An update that fails keeps the installed version, which still works.
      [Console]::Error.WriteLine("$step warning: update of $plugin failed: $($update.Output)")
    }
  } else {
    [Console]::Error.WriteLine("$step error: installing $plugin failed: $($result.Output)")
    exit 1
  }
}

Write-Output "$step enabling plugin $plugin"
$result = Invoke-Tool @('plugins', 'enable', $plugin)
if ($result.Code -ne 0) {
  [Console]::Error.WriteLine("$step error: enabling $plugin failed: $($result.Output)")
  exit 1
}

Write-Output "$step restarting the gateway"
$result = Invoke-Tool @('gateway', 'restart')
if ($result.Code -ne 0) {
  $result = Invoke-Tool @('gateway', 'start')
  if ($result.Code -ne 0) {
    [Console]::Error.WriteLine("$step error: the gateway did not restart: $($result.Output)")
    exit 1
  }
}
Write-Output "$step plugin $plugin is installed and enabled"
exit 0

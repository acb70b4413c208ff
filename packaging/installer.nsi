# The 64-bit Windows installer, spiQLM-VERSION-setup-x64.exe, built by cmake/WindowsInstaller.cmake
# with Debian's makensis. It installs for all users into Program Files: the 64-bit plug-in
# module, the 32-bit one, spihost.exe and a README for copying a module into a viewer's plug-in
# folder, and, when the build has it, the codec QlmWic.dll, which it registers. It lists itself
# in Apps and Features and tells the shell that file types changed, after installing and after
# uninstalling, so Explorer picks thumbnails up (or drops them) without a new logon.
#
# makensis -D defines, all paths of the build's own files:
#   VERSION, OUTFILE, MODULE64 (spiQLM.sph), MODULE32 (spiQLM.spi), HOST (spihost.exe),
#   README, and WIC (QlmWic.dll) when there is one.
# /S installs or uninstalls silently; /D=FOLDER (last on the command line) installs elsewhere.

Unicode true
# A 64-bit installer: it runs where the codec and the 64-bit module can, and registers the codec
# in its own process, in the registry's 64-bit view, where 64-bit programs look.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\spiQLM"
# SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, NULL, NULL)
!define NOTIFY_SHELL "System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'"

Name "spiQLM ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\spiQLM"
# A reinstall goes where the last install went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" InstallLocation
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 ProductName "spiQLM"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileDescription "spiQLM ${VERSION} setup"
VIAddVersionKey /LANG=1033 LegalCopyright "The spiQLM developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "spiQLM"
  SetOutPath "$INSTDIR"
  File "/oname=spiQLM.sph" "${MODULE64}"
  File "/oname=spiQLM.spi" "${MODULE32}"
  File "/oname=spihost.exe" "${HOST}"
  File "/oname=README.txt" "${README}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  # Listed before anything is registered, so whatever happens next can be uninstalled.
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "spiQLM"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" Publisher "The spiQLM developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\uninstall.exe"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1
!ifdef WIC
  File "/oname=QlmWic.dll" "${WIC}"
  # DllRegisterServer writes the codec's keys with the path it is loaded from.
  ClearErrors
  RegDLL "$INSTDIR\QlmWic.dll"
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "QlmWic.dll could not be registered." /SD IDOK
    Abort
  ${EndIf}
!endif
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" EstimatedSize $0

  ${NOTIFY_SHELL}
SectionEnd

Section "Uninstall"
  # Unregistered before the file goes: DllUnregisterServer removes every key it wrote.
  ${If} ${FileExists} "$INSTDIR\QlmWic.dll"
    UnRegDLL "$INSTDIR\QlmWic.dll"
    # Explorer may hold it loaded for a thumbnail: then it goes at the next restart.
    Delete /REBOOTOK "$INSTDIR\QlmWic.dll"
  ${EndIf}
  # Only our own files: a folder chosen by the user may hold others.
  Delete "$INSTDIR\spiQLM.sph"
  Delete "$INSTDIR\spiQLM.spi"
  Delete "$INSTDIR\spihost.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ${NOTIFY_SHELL}
SectionEnd

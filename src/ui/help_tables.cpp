// The help texts; filled table by table as the widgets they explain are built.
#include "ui/help.h"

const HelpTextMap extensionHelp = {};
const HelpTextMap certificateHelp = {};
const HelpTextMap commandHelp = {};
const HelpTextMap settingsHelp = {};
const HelpTextMap configHelp = {};
const HelpTextMap historyHelp = {};

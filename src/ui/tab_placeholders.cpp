// Empty bodies for the tabs not built yet; a tab's own file replaces its line here.
#include "ui/tabs.h"

void DrawAboutTab() {}
void DrawSystemInfoTab() {}

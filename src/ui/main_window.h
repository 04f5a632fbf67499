#pragma once

// Draws the whole workbench window; called once per frame inside an open ImGui frame.
void RenderGUI();

#pragma once

// The agent's dialog templates, registered with the window layer by id. Call once at start,
// before the first dialog is made; calling again changes nothing.

void RegisterAgentDialogTemplates();

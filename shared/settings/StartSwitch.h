#pragma once

// The agent's start switch: the updater starts the agent with exactly this token as the whole
// of its command-line tail, and the agent runs only when its tail equals it (compared whole and
// case-sensitively). Both programs include this header, so the two can never drift apart.

inline constexpr wchar_t kAgentStartSwitch[] = L"MervaneAgentStart";
inline constexpr char kAgentStartSwitchAnsi[] = "MervaneAgentStart";

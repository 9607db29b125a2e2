#pragma once

// Notices of a sale that the main window's automatic save and the manual save dialog both show.

// A stored save carries no use of points, stamps or coupons: a save that has one cannot be
// stored, and waits until the agent is online again.
inline constexpr const wchar_t* kOfflineUseNotice =
    L"오프라인 모드에서는\n사용 내역을 적립할 수 없습니다.\n온라인 전환 후 다시 시도해주세요.";
// An offline save that could not be kept for the later send.
inline constexpr const wchar_t* kOfflineNotStoredNotice =
    L"오프라인 적립 내역을 저장하지 못하였습니다.\n잠시 후 다시 시도해주세요.";

// The result views of the Inspect tab and the drawing pieces they share. Views only read their record; each
// returns true when it ended with an "ERROR: " line, after which the tab draws nothing more of the area.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct CsrInfo;
struct DhParamsInfo;
struct KeyInfo;
struct Pkcs12Info;

// A bullet whose text is drawn unformatted: a printf bullet cuts its text at ImGui's 3 KiB format buffer.
void LongBullet(const std::string& text);
// One LongBullet per pair, "name" + separator + "value", each row with its own ID.
void PairBullets(const std::vector<std::pair<std::string, std::string>>& pairs, const char* separator);
// Read-only multi-line text, full width, lines text lines high; selectable and copyable, never changed.
void ReadOnlyBox(const char* id, const std::string& text, float lines);
// "Warnings" node recorded as prefix + "Warnings", label in Orange and bullets in Yellow; nothing when empty.
void DrawWarningsNode(const char* prefix, const std::vector<std::string>& warnings);
// "ERROR: " + error in Red, as a plain text line or as a bullet.
void DrawErrorText(const std::string& error);
void DrawErrorBullet(const std::string& error);

// Request view (kind 2).
bool DrawCsrView(const CsrInfo& csr);
// Key view (kind 3): private keys and public keys that loaded.
bool DrawKeyView(const KeyInfo& key);
// Public-key failure panel (kind 4), drawn after the error line.
bool DrawPublicKeyFailurePanel(const KeyInfo& key);
// PKCS#12 view (kind 5).
bool DrawPkcs12View(const Pkcs12Info& p12);
// DH-parameter view (kind 9).
bool DrawDhParamsView(const DhParamsInfo& dh);

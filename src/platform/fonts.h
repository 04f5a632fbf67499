#pragma once

#include <string>

// Font files for the interface: a Latin UI font and, per CJK script, a preferred and a fallback file.
// Scripts stand in the order Korean, Japanese, Chinese; an empty path means none.
enum CjkScript { kCjkKorean = 0, kCjkJapanese = 1, kCjkChinese = 2 };
struct FontFileTable {
    std::string latin;
    std::string cjk[3][2];
};

// Looked up once through fontconfig, unless a test installed its own table.
const FontFileTable& GetFontFiles();
void SetFontFilesForTesting(const FontFileTable& table);
// True when path names a regular file that can be opened for reading.
bool FontFileReadable(const std::string& path);

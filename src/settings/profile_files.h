// Profile files: the list, deletion, the zip bundle and the labels the Profiles tab shows. The operations
// report through the output text and the status line; the label helpers are pure.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

constexpr const char* kNoProfileFound = "-- No profile found --";

// profileNames := every "*.json" name in "." and "profiles", each once, sorted; or kNoProfileFound alone.
// The selected name is found again after the rebuild; when it is gone the index is clamped to the list.
void ListProfiles();

// Deletes profilePath, then lists the profiles again.
void DeleteProfile();

// Writes <folder>/<stem>_bundle.zip (0600, by rename): the profile without its passwords, then the files it
// names. Only regular files within the readers' size limit (kMaxInspectedFileSize) are bundled; keys go in as
// they are on disk. A named file with the profile's own file name never replaces the password-free copy, and
// the profile file itself never goes in under another name: such a file is left out, and the status line names
// it. A named file that cannot be read is left out too, named with its reason, and the status is a warning.
void ExportProfileBundle(const std::string& path);
// Appends profile[key] to files when it is a non-empty string naming something that exists; a value of another
// type throws nlohmann::json::type_error.
void AddProfileFileToBundle(const nlohmann::json& profile, std::vector<std::string>& files, const char* key);

// name [+ " - " + description] [+ " (" + timestamp + ")"].
std::string FormatProfileLabel(const std::string& name, const std::string& description, const std::string& timestamp);
// The closed list's text: the profile read from name, else from "profiles/" + name; the bare name when
// neither is a regular file or it does not parse.
std::string ProfilePreviewLabel(const std::string& name);
// The file a listed name loads from: "profiles/" + name, or name itself when only "." holds it.
std::string ProfileFileForName(const std::string& name);
// An item's text, read from ProfileFileForName(name).
std::string ProfileItemLabel(const std::string& name);

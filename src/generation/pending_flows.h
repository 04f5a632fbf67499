// Workers whose flows are not part of this build yet; the runner reaches them through its worker table.
#pragma once

#include <cstdint>
#include <string>

// Signs the request at csrPath with the CA's key and certificate into certOutPath.
bool SignExternalCsr(const std::string& csrPath, const std::string& caCertPath, const std::string& caKeyPath,
                     const std::string& certOutPath, const std::string& section, const std::string& cnfPath,
                     int32_t days, std::string& err);

#pragma once

#include <string>

// The service's HTTPS origin, fixed when the program is built ("https://velkora.com").
const std::string& serviceOrigin();

// The host part of serviceOrigin() ("velkora.com"), with the port if the origin has one.
const std::string& serviceHost();

// Test and demo builds only: a PEM file of extra certificate authorities to trust for the
// service; "" in production builds (the system's trust store alone).
const std::string& serviceCaFile();

#pragma once
// The host process's rights. Every query, every HTTP/2 frame of the filtering service
// and every probe reply is read by this process, so it runs them with as few rights as
// it can: started as root to bind port 53, it binds its sockets and then becomes an
// ordinary user (--user) before it handles anything. Called on the main thread before
// the main loop runs; other threads may already exist.

#include "net/Result.h"

#include <filesystem>
#include <string>

// Makes every thread of the process run as `user`, with the user's group and no other,
// and with no capability left; the error says why it could not. Root, and a user whose
// group is root's, are refused. Needs the right to change user (root).
net::Result<> becomeUser(const std::string& user);

// Makes `folder` when it is missing, then checks that it and everything in it can be
// read and written by the process as it now runs; the error names the first that
// cannot. Nothing is changed in a folder that fails.
net::Result<> checkStateFolder(const std::filesystem::path& folder);

// Leaves every capability of the calling thread, ambient ones included, which the
// threads it starts then inherit; for a process that is not root, given only the right
// to bind its sockets. (The bounding set stays: it grants nothing to a thread that has
// no capability and may gain none, as NoNewPrivileges makes sure.)
net::Result<> leaveCapabilities();

// Says once, when the process runs as root, that it does and how not to.
void warnWhenRoot();

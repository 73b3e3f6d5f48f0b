#pragma once
// The write lock of a table file, shared with every program that follows
// the Clipper convention, which Clipper, Harbour and xHarbour programs and
// many other dBase engines honour: the header (append) lock is the byte at
// 1,000,000,000 and record N's lock the byte at 1,000,000,000 + N, far past
// any data, so that locks never hide data from readers. We hold the header
// byte and every record byte: appenders, record editors and file locks of
// such programs are all excluded.
//
// Waiting is fair among the programs of this lock: a waiter first holds a
// turnstile byte just before that region, so a writer that lets the lock go
// cannot take it straight back past the waiters.

#include <chrono>
#include <string>

namespace reg {

// Waits up to wait for the lock on the open file. Throws TableError naming
// path: "in use" when the wait ran out, and what the system said otherwise
// (a folder without lock support among them).
void LockTableFile(int fd, const std::string& path, std::chrono::milliseconds wait);
void UnlockTableFile(int fd);

}  // namespace reg

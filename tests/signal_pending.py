#!/usr/bin/python3
"""Starts a program with a termination signal already pending for it.

  signal_pending.py SIGNAL PROGRAM [ARGUMENT...]

The signal is blocked, sent and left pending across exec: the program takes
it the moment it unblocks it, once it handles it, with no waiting on the clock.
"""
import os
import signal
import sys

number = getattr(signal, "SIG" + sys.argv[1])
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT, signal.SIGHUP})
os.kill(os.getpid(), number)
os.execv(sys.argv[2], sys.argv[2:])

#!/usr/bin/env bash
# Runs one Windows program under the bench's Wine (CTest's emulator for the
# Windows tree). The caller's environment names the prefix and display.
exec wine "$@"

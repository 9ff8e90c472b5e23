"""Imported first by every test server: the server ends when the test that started it ends, even
when that test crashes or is killed on a time-out, so no server outlives its test on its port."""
import ctypes, os, signal, sys

PR_SET_PDEATHSIG = 1
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
if os.getppid() == 1:  # the test was gone before the line above could take effect
    sys.exit(0)

"""qprwunls from Python: the module's character functions and random-number generators, called
through the reference host exactly as the host runtime calls them.

    >>> import qprwunls
    >>> s = qprwunls.Session(encoding="utf-8")
    >>> s.call("KSUBSTR", "aé", 2, 1)
    'é'

Session: a host session and calls of its function vector (call, call_bytes, map).
random: BitGenerator, every generator method as a numpy bit generator; methods().
Errors: StatusError, InvalidArgument; warnings: HostMessage, SetupWarning.
OUT, NULL_OUT: output arguments of routine-form calls.
"""

from ._errors import HostMessage, InvalidArgument, SetupWarning, StatusError
from ._qprwunls import NULL_OUT, OUT, Session, module_path
from . import random

# The public names are the package's, wherever they are defined.
for _cls in (Session, type(OUT)):
    _cls.__module__ = "qprwunls"
del _cls

__all__ = ["Session", "StatusError", "InvalidArgument", "HostMessage", "SetupWarning", "OUT", "NULL_OUT",
           "random", "module_path"]

"""The errors and warnings of qprwunls (raised by the extension as well as by the Python code)."""


class StatusError(RuntimeError):
    """A call or set-up ended with a failing status (``.status``, unsigned 32-bit)."""

    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


class InvalidArgument(StatusError, ValueError):
    """The module rejected an argument: ``.position`` is its 1-based position, ``.status`` the
    call's status."""

    def __init__(self, message, status, position):
        super().__init__(message, status)
        self.position = position


class HostMessage(UserWarning):
    """A message the module asked the host to show.

    ``.kind`` is "numbered", "formatted", "rng", "line" or "fatal"; ``.set`` and ``.number``
    identify a numbered message, ``.code`` and ``.severity`` an RNG message (severity 1
    information, 2 note, 3 warning, 4 error); ``.text`` is the rendered text and ``.inserts`` its
    inserted values."""

    def __init__(self, text, kind="numbered", set=0, number=0, code=0, severity=0, inserts=()):
        super().__init__(text)
        self.text = text
        self.kind = kind
        self.set = set
        self.number = number
        self.code = code
        self.severity = severity
        self.inserts = list(inserts)


class SetupWarning(UserWarning):
    """Generator set-up found a problem and carried on (``.status``, ``.text``): the generator
    draws from the method and seed it fell back to."""

    def __init__(self, text, status):
        super().__init__(text)
        self.text = text
        self.status = status

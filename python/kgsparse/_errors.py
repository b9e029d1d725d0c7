"""The errors of kgsparse."""


class Error(Exception):
    """An error of kgsparse, with the tools' one-line message."""


class InputError(Error, ValueError):
    """Input that kgsparse refuses: an unknown name, a bad setting, a bad file."""


class StateError(InputError):
    """A run folder whose state refuses the work: in use by another run,
    already ended, or changed under the run."""


class FileError(Error, OSError):
    """A file or folder that cannot be read."""

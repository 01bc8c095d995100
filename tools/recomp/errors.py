"""The one error of the recompiler: the build stops, naming the source line
and the reason."""


class RecompError(Exception):
    def __init__(self, message, line=None):
        super().__init__(message)
        self.message = message
        self.line = line

    def __str__(self):
        if self.line is not None:
            return '%s: error: %s' % (self.line.where(), self.message)
        return 'error: %s' % self.message

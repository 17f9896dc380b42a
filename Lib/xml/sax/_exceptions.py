"""The SAX exception classes."""

# Layout: SAXException is an ordinary Exception whose args hold the message
# alone (so repr and pickling behave as for any exception); the message and
# the wrapped exception are also kept on the instance for the two accessor
# methods. SAXParseException asks its locator for the four position facts
# once, when it is made: a reader's locator keeps moving as parsing goes on,
# and the exception must go on naming the place where it was raised.


class SAXException(Exception):
    """An XML error or warning: a readable message, and optionally the
    exception that caused it."""

    def __init__(self, msg, exception=None):
        super().__init__(msg)
        self._text = msg
        self._cause = exception

    def getMessage(self):
        """The readable message."""
        return self._text

    def getException(self):
        """The wrapped exception, or None."""
        return self._cause

    def __str__(self):
        return self._text


class SAXParseException(SAXException):
    """An error at a place in the document; it answers the Locator
    questions for that place."""

    def __init__(self, msg, exception, locator):
        super().__init__(msg, exception)
        self._where = (locator.getSystemId(), locator.getPublicId(),
                       locator.getLineNumber(), locator.getColumnNumber())

    def getSystemId(self):
        return self._where[0]

    def getPublicId(self):
        return self._where[1]

    def getLineNumber(self):
        return self._where[2]

    def getColumnNumber(self):
        return self._where[3]

    def __str__(self):
        system_id, _, line, column = self._where
        if system_id is None:
            system_id = "<unknown>"
        if line is None:
            line = "?"
        if column is None:
            column = "?"
        return "%s:%s:%s: %s" % (system_id, line, column, self._text)


class SAXNotRecognizedException(SAXException):
    """The reader does not know the feature or property name it was given."""


class SAXNotSupportedException(SAXException):
    """The reader knows the feature or property but cannot do what was
    asked of it (such as turning it on, or changing it while parsing)."""


class SAXReaderNotAvailable(SAXNotSupportedException):
    """No SAX reader could be created."""

"""Answers whether a crawler may fetch a URL, from a site's robots.txt.

RobotFileParser reads the file (read() fetches it through urllib.request,
parse() takes its lines), then answers can_fetch(), crawl_delay(),
request_rate() and site_maps().
"""

# Design: the parsed file is a list of ``_Group`` records, one per run of
# User-agent lines, each with the agent names it names (lower-cased product
# tokens), its Allow/Disallow rules as (path prefix, allowed) pairs in file
# order, and its Crawl-delay and Request-rate. The group for "*" is kept
# aside in ``_fallback`` and consulted only when no named group matches.
# ``_verdict`` is None while rules decide, or True/False when the fetch
# settled everything (an unreadable or forbidden robots.txt). Rule paths
# and the paths asked about are brought to one quoted form (``_canonical``)
# so that "%7E" and "~" compare equal.

import collections
import time
import urllib.error
import urllib.parse
import urllib.request

__all__ = ["RobotFileParser"]

RequestRate = collections.namedtuple("RequestRate", "requests seconds")


class _Group:
    __slots__ = ("agents", "rules", "delay", "rate")

    def __init__(self):
        self.agents = []
        self.rules = []
        self.delay = None
        self.rate = None

    def covers(self, useragent):
        # The crawler's product token ("Name" of "Name/1.0 ...") matched
        # against each named agent as a substring, case-blind.
        token = useragent.split("/", 1)[0].lower()
        return any(agent != "*" and agent in token for agent in self.agents)

    def permits(self, path):
        for prefix, allowed in self.rules:
            if path.startswith(prefix):
                return allowed
        return True


def _number(text):
    # Crawl-delay is usually whole seconds, sometimes a fraction.
    if text.isdigit():
        return int(text)
    try:
        return float(text)
    except ValueError:
        return None


def _canonical(path):
    return urllib.parse.quote(urllib.parse.unquote(path))


class RobotFileParser:
    """The rules of one robots.txt file."""

    def __init__(self, url=""):
        self._groups = []
        self._fallback = None
        self._sitemaps = []
        self._verdict = None
        self._checked_at = 0
        self.set_url(url)

    def set_url(self, url):
        """Set the URL robots.txt is read from."""
        self.url = url
        parts = urllib.parse.urlsplit(url)
        self.host = parts.netloc
        self.path = parts.path

    def mtime(self):
        """When robots.txt was last read (seconds since the epoch), 0 if never."""
        return self._checked_at

    def modified(self):
        """Record now as the time robots.txt was read."""
        self._checked_at = time.time()

    def read(self):
        """Fetch robots.txt from the URL and parse it. An answer of 401 or
        403 forbids everything; any other 4xx answer allows everything."""
        try:
            with urllib.request.urlopen(self.url) as answer:
                body = answer.read()
        except urllib.error.HTTPError as err:
            if err.code in (401, 403):
                self._verdict = False
            elif 400 <= err.code < 500:
                self._verdict = True
            err.close()
            return
        self.parse(body.decode("utf-8", "replace").splitlines())

    def parse(self, lines):
        """Take the rules from the lines of a robots.txt file."""
        self.modified()
        group = None          # the group receiving rules
        gathering = False     # still reading the User-agent lines of group
        for line in lines:
            line = line.partition("#")[0].strip()
            if not line:
                continue
            field, colon, value = line.partition(":")
            if not colon:
                continue
            field = field.strip().lower()
            value = value.strip()
            if field == "user-agent":
                if not gathering:
                    group = _Group()
                    gathering = True
                    self._groups.append(group)
                group.agents.append(value.lower())
                if value == "*" and self._fallback is None:
                    self._fallback = group
                continue
            if field == "sitemap":
                self._sitemaps.append(value)
                continue
            gathering = False
            if group is None:
                continue      # rules before any User-agent line
            if field in ("allow", "disallow"):
                allowed = field == "allow"
                if not value:
                    continue      # an empty path names nothing
                group.rules.append((_canonical(value), allowed))
            elif field == "crawl-delay":
                group.delay = _number(value)
            elif field == "request-rate":
                count, slash, span = value.partition("/")
                if slash and count.strip().isdigit() and span.strip().isdigit():
                    group.rate = RequestRate(int(count), int(span))

    def _group_for(self, useragent):
        for group in self._groups:
            if group.covers(useragent):
                return group
        return self._fallback

    def can_fetch(self, useragent, url):
        """Whether useragent may fetch url."""
        if self._verdict is not None:
            return self._verdict
        if not self._checked_at:
            # Nothing read yet: refuse rather than guess.
            return False
        # Rules match the path and query of url in the same quoted form
        # as the rules themselves (see _canonical).
        parts = urllib.parse.urlsplit(url)
        path = _canonical(parts.path) or "/"
        if parts.query:
            path += "?" + _canonical(parts.query)
        group = self._group_for(useragent)
        return True if group is None else group.permits(path)

    def crawl_delay(self, useragent):
        """The Crawl-delay for useragent, or None."""
        if not self._checked_at:
            return None
        group = self._group_for(useragent)
        return None if group is None else group.delay

    def request_rate(self, useragent):
        """The Request-rate for useragent as (requests, seconds), or None."""
        if not self._checked_at:
            return None
        group = self._group_for(useragent)
        return None if group is None else group.rate

    def site_maps(self):
        """The Sitemap URLs listed, or None when there are none."""
        return list(self._sitemaps) or None

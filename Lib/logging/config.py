"""Configuring logging from a dictionary (schema version 1) with dictConfig,
or from a configparser-format file with fileConfig."""

# How this module is built
# ------------------------
# dictConfig(config) runs dictConfigClass(config).configure().  The
# configurator never changes the dictionary it is given: it reads each
# section through _convert(), which resolves strings of the form
# 'ext://dotted.name' (an importable object) and 'cfg://path' (another
# value of the same configuration) and copies nested dicts, lists and
# tuples with their strings converted.
#
# A full configuration is built in dependency order: formatters, then
# filters, then handlers, then loggers and the root.  Handlers are built
# in the order the configuration lists them, except that a handler named
# by another (a MemoryHandler's target, a QueueHandler's handlers) is
# built when that one asks for it (_handler), so the order of names in
# the dictionary does not matter.  Built objects are kept in self._built,
# by section and name.  Existing loggers the configuration does not name
# are settled by _settle_unnamed.
#
# Every failure is reported as a ValueError naming the section and the
# entry ('Unable to configure handler ...'), chained to the cause.
#
# The handlers of the latest full configuration are kept in _kept_handlers:
# the registry of names holds handlers weakly, and one that no logger uses
# must still be found by getHandlerByName (a queue handler's listener,
# say, is reached that way).

import logging

__all__ = ['dictConfig', 'dictConfigClass', 'fileConfig', 'BaseConfigurator',
           'DictConfigurator']


# Formatter keys of the configuration schema and the Formatter parameters
# they fill.
_FORMATTER_PARAMS = {'format': 'fmt', 'datefmt': 'datefmt', 'style': 'style',
                     'validate': 'validate', 'defaults': 'defaults'}


_kept_handlers = {}


class BaseConfigurator:
    """Holds a configuration and resolves the names and references in it.

    `importer` imports a module by name; replace it (as a staticmethod) to
    change how 'ext://' names and class names are imported.
    """

    importer = staticmethod(__import__)

    def __init__(self, config):
        self.config = config

    def resolve(self, s):
        """The object named by the dotted name s, importing as needed."""
        names = s.split('.')
        try:
            found = self.importer(names[0])
            for depth in range(1, len(names)):
                if not hasattr(found, names[depth]):
                    # A submodule becomes an attribute of its package only
                    # once it has been imported.
                    self.importer('.'.join(names[:depth + 1]))
                found = getattr(found, names[depth])
        except ImportError as exc:
            raise ValueError('Cannot resolve %r: %s' % (s, exc)) from exc
        return found

    def _follow(self, value, path):
        # The configuration value a cfg:// path leads to: steps are taken
        # one by one from the configuration dictionary itself.
        found = self.config
        for key, bracketed in _path_steps(value, path):
            if bracketed and key.isdigit():
                # Digits index a sequence first; a mapping may still hold
                # them as a string key.
                try:
                    found = found[int(key)]
                    continue
                except (TypeError, KeyError, IndexError):
                    pass
            found = found[key]
        return found

    def _convert(self, value):
        # The value with references resolved; containers are copied.
        if isinstance(value, str):
            scheme, marker, rest = value.partition('://')
            if marker and scheme == 'ext':
                return self.resolve(rest)
            if marker and scheme == 'cfg':
                return self._convert(self._follow(value, rest))
            return value
        if isinstance(value, dict):
            return {key: self._convert(item) for key, item in value.items()}
        if isinstance(value, list):
            return [self._convert(item) for item in value]
        if type(value) is tuple:
            return tuple(self._convert(item) for item in value)
        return value

    def _call_factory(self, spec):
        # spec holds '()' (a callable or its dotted name), keyword
        # arguments, and optionally '.' (attributes set on the result).
        factory = spec['()']
        if not callable(factory):
            factory = self.resolve(factory)
        kwargs = _keywords(spec, ('()', '.'))
        made = factory(**kwargs)
        for attr, value in (spec.get('.') or {}).items():
            setattr(made, attr, value)
        return made


def _keywords(spec, skip):
    kwargs = {}
    for key, value in spec.items():
        if key in skip:
            continue
        if not key.isidentifier():
            raise ValueError('Not a valid Python identifier: %r' % key)
        kwargs[key] = value
    return kwargs


def _path_steps(value, path):
    # Splits a cfg:// path into (key, bracketed) steps: a name first, then
    # '.name' or '[anything]' parts, as in 'handlers.email[toaddrs][0]'.
    steps = []
    at, end = 0, len(path)
    while at < end:
        if steps and path[at] == '[':
            close = path.find(']', at)
            if close < 0:
                raise ValueError('Unable to convert %r at %r' % (value, path[at:]))
            steps.append((path[at + 1:close], True))
            at = close + 1
            continue
        if steps:
            if path[at] != '.':
                raise ValueError('Unable to convert %r at %r' % (value, path[at:]))
            at += 1
        stop = at
        while stop < end and path[stop] not in '.[':
            stop += 1
        name = path[at:stop].strip()
        if not (name.isidentifier() or name.isdigit()):
            if not steps:
                raise ValueError('Unable to convert %r' % value)
            raise ValueError('Unable to convert %r at %r' % (value, path[at - 1:]))
        steps.append((name, False))
        at = stop
    if not steps:
        raise ValueError('Unable to convert %r' % value)
    return steps


def _section(config, name):
    return config.get(name) or {}


def _settle_unnamed(logger, named, disable_others):
    # A logger that existed before a full configuration and is not named
    # in it.  When one of its ancestors is named, it is that ancestor's to
    # govern: it is enabled and made to defer to it, with no level and no
    # handlers of its own (those were closed with all the others) and
    # records passed up.  Any other such logger is disabled, or enabled
    # again, as disable_existing_loggers says.
    above = logger.parent
    while above is not None and above.name not in named:
        above = above.parent
    if above is None or above is logging.root:
        logger.disabled = disable_others
        return
    logger.disabled = False
    logger.setLevel(logging.NOTSET)
    for old in logger.handlers[:]:
        logger.removeHandler(old)
    logger.propagate = True


class DictConfigurator(BaseConfigurator):
    """Applies a configuration dictionary: call configure()."""

    def configure(self):
        config = self.config
        if 'version' not in config:
            raise ValueError("dictionary doesn't specify a version")
        if config['version'] != 1:
            raise ValueError('Unsupported version: %s' % config['version'])
        with logging._registry_lock:
            if config.get('incremental', False):
                self._adjust_levels()
            else:
                self._replace_all()

    # -- incremental: only levels (and propagation) change

    def _adjust_levels(self):
        config = self.config
        for name, spec in _section(config, 'handlers').items():
            handler = logging.getHandlerByName(name)
            if handler is None:
                raise ValueError('No handler found with name %r' % name)
            try:
                level = self._convert(spec).get('level')
                if level:
                    handler.setLevel(logging._as_level(level))
            except Exception as problem:
                raise ValueError('Unable to configure handler %r' % name) from problem
        for name, spec in _section(config, 'loggers').items():
            try:
                self._set_up_logger(logging.getLogger(name), self._convert(spec), True)
            except Exception as problem:
                raise ValueError('Unable to configure logger %r' % name) from problem
        if config.get('root'):
            try:
                self._set_up_logger(logging.root, self._convert(config['root']), True)
            except Exception as problem:
                raise ValueError('Unable to configure root logger') from problem

    # -- a full configuration

    def _replace_all(self):
        config = self.config
        disable_others = config.get('disable_existing_loggers', True)
        logging._retire_all_handlers()
        self._built = {'formatters': {}, 'filters': {}, 'handlers': {}}
        for kind, make in (('formatter', self._make_formatter), ('filter', self._make_filter)):
            for name, spec in _section(config, kind + 's').items():
                try:
                    self._built[kind + 's'][name] = make(self._convert(spec))
                except Exception as problem:
                    raise ValueError('Unable to configure %s %r' % (kind, name)) from problem
        self._build_handlers(_section(config, 'handlers'))
        _kept_handlers.clear()
        _kept_handlers.update(self._built['handlers'])

        named = _section(config, 'loggers')
        existing = [entry for entry in logging.root.manager.loggerDict.values()
                    if isinstance(entry, logging.Logger) and entry.name not in named]
        for name, spec in named.items():
            try:
                self._set_up_logger(logging.getLogger(name), self._convert(spec), False)
            except Exception as problem:
                raise ValueError('Unable to configure logger %r' % name) from problem
        for logger in existing:
            _settle_unnamed(logger, named, disable_others)
        if config.get('root'):
            try:
                self._set_up_logger(logging.root, self._convert(config['root']), False)
            except Exception as problem:
                raise ValueError('Unable to configure root logger') from problem

    def _set_up_logger(self, logger, spec, incremental):
        level = spec.get('level')
        if level is not None:
            logger.setLevel(logging._as_level(level))
        if logger is not logging.root:
            propagate = spec.get('propagate')
            if propagate is not None:
                logger.propagate = propagate
        if incremental:
            return
        if logger is not logging.root:
            logger.disabled = False
        for old in logger.handlers[:]:
            logger.removeHandler(old)
        for name in spec.get('handlers') or ():
            try:
                logger.addHandler(self._built['handlers'][name])
            except Exception as problem:
                raise ValueError('Unable to add handler %r' % name) from problem
        self._attach_filters(logger, spec.get('filters'))

    def _attach_filters(self, target, names):
        # Filters are given by name, or (as objects) directly.
        for item in names or ():
            try:
                target.addFilter(self._built['filters'][item] if isinstance(item, str) else item)
            except Exception as problem:
                raise ValueError('Unable to add filter %r' % item) from problem

    # -- formatters and filters

    def _make_formatter(self, spec):
        # One pass over the keys.  A Formatter class, named by 'class' or
        # given by '()', takes the schema's formatter keys as its own
        # parameters (format is its fmt); a '()' factory takes every other
        # key as a keyword argument, as written, while 'class' takes the
        # schema keys alone.  '.' sets attributes on the result.
        custom = '()' in spec
        maker = spec['()'] if custom else (spec.get('class') or logging.Formatter)
        if isinstance(maker, str):
            maker = self.resolve(maker)
        schema_names = not custom or (isinstance(maker, type)
                                      and issubclass(maker, logging.Formatter))
        skipped = ('()', '.') if custom else ('class', '.')
        kwargs = {}
        for key, value in spec.items():
            if key in skipped:
                continue
            if schema_names and key in _FORMATTER_PARAMS:
                kwargs[_FORMATTER_PARAMS[key]] = value
            elif custom:
                kwargs.update(_keywords({key: value}, ()))
        made = maker(**kwargs)
        for attr, value in (spec.get('.') or {}).items():
            setattr(made, attr, value)
        return made

    def _make_filter(self, spec):
        if '()' in spec:
            return self._call_factory(spec)
        return logging.Filter(spec.get('name', ''))

    # -- handlers

    def _build_handlers(self, section):
        # In the order the configuration lists them; a handler that another
        # refers to is built as soon as it is asked for (see _handler).
        self._handler_specs = section
        self._under_construction = []
        for name in section:
            self._handler(name)

    def _handler(self, name):
        # The handler built for name, building it first if need be.  A
        # name met again while it is still being built means references
        # that go round in a circle: no handler on it can be built.
        built = self._built['handlers']
        if name in built:
            return built[name]
        if name in self._under_construction:
            circle = self._under_construction[self._under_construction.index(name):]
            raise ValueError('handlers refer to each other in a circle: %s'
                             % ' -> '.join(map(repr, circle + [name])))
        self._under_construction.append(name)
        try:
            handler = self._make_handler(self._convert(self._handler_specs[name]))
        except Exception as problem:
            raise ValueError('Unable to configure handler %r' % name) from problem
        finally:
            self._under_construction.pop()
        handler.name = name
        built[name] = handler
        return handler

    def _handler_named(self, name, what):
        # A handler another one refers to, by its name in this configuration.
        if name not in self._handler_specs:
            raise ValueError('Unable to set %s %r' % (what, name))
        return self._handler(name)

    def _make_handler(self, spec):
        spec = dict(spec)
        formatter = spec.pop('formatter', None)
        if formatter:
            try:
                formatter = self._built['formatters'][formatter]
            except KeyError as problem:
                raise ValueError('Unable to set formatter %r' % formatter) from problem
        level = spec.pop('level', None)
        filters = spec.pop('filters', None)
        attrs = spec.pop('.', None)
        after = None
        if '()' in spec:
            factory = spec.pop('()')
            if not callable(factory):
                factory = self.resolve(factory)
        else:
            factory = spec.pop('class')
            if not callable(factory):
                factory = self.resolve(factory)
            after = self._special_handler_arguments(factory, spec)
        handler = factory(**_keywords(spec, ()))
        if after is not None:
            after(handler)
        if formatter:
            handler.setFormatter(formatter)
        if level is not None:
            handler.setLevel(logging._as_level(level))
        self._attach_filters(handler, filters)
        for attr, value in (attrs or {}).items():
            setattr(handler, attr, value)
        return handler

    def _special_handler_arguments(self, cls, spec):
        # Arguments that name other objects for the handler classes that
        # take them.  Returns a step to run on the new handler, or None.
        import logging.handlers as kinds
        if not isinstance(cls, type):
            return None
        if issubclass(cls, kinds.MemoryHandler) and 'target' in spec:
            spec['target'] = self._handler_named(spec['target'], 'target handler')
            return None
        if not issubclass(cls, kinds.QueueHandler):
            return None
        feeds = [self._handler_named(name, 'required handler')
                 for name in spec.pop('handlers', None) or ()]
        listener = spec.pop('listener', None) or kinds.QueueListener
        if isinstance(listener, str):
            listener = self.resolve(listener)
        respect = spec.pop('respect_handler_level', False)
        queue = spec.get('queue')
        if queue is None:
            import queue as queues
            queue = queues.Queue()
        elif isinstance(queue, str):
            # A dotted name of a callable that makes the queue.
            queue = self.resolve(queue)()
        elif isinstance(queue, dict):
            queue = self._call_factory(queue)
        spec['queue'] = queue

        def attach_listener(handler):
            handler.listener = listener(queue, *feeds, respect_handler_level=respect)
        return attach_listener


dictConfigClass = DictConfigurator


def dictConfig(config):
    """Configure logging from a dictionary (schema version 1)."""
    dictConfigClass(config).configure()


# ------------------------------------------------------------ fileConfig
#
# fileConfig reads the configparser layout ([loggers], [handlers] and
# [formatters] list the keys; [logger_<key>], [handler_<key>] and
# [formatter_<key>] describe each) and turns it into the dictionary schema,
# so that one configurator applies both.  Handler classes and their args
# and kwargs are Python expressions evaluated among logging's names.

def _listed(parser, section):
    # The comma-separated 'keys' of a listing section, blanks dropped.
    if not parser.has_section(section):
        return []
    text = parser.get(section, 'keys', fallback='')
    return [key.strip() for key in text.split(',') if key.strip()]


def _read_config_file(fname, defaults, encoding):
    import configparser
    if isinstance(fname, configparser.RawConfigParser):
        return fname
    import os
    if not hasattr(fname, 'readline'):
        if not os.path.exists(fname):
            raise FileNotFoundError("%s doesn't exist" % fname)
        if not os.path.getsize(fname):
            raise RuntimeError('%s is an invalid or empty file' % fname)
    parser = configparser.ConfigParser(defaults)
    try:
        if hasattr(fname, 'readline'):
            parser.read_file(fname)
        else:
            parser.read(fname, encoding=encoding or 'locale')
    except configparser.Error as problem:
        raise RuntimeError('%s is an invalid or empty file' % fname) from problem
    if not parser.sections():
        raise RuntimeError('%s is an invalid or empty file' % fname)
    return parser


def _file_schema(parser):
    import logging.handlers
    names = dict(vars(logging))
    schema = {'version': 1, 'formatters': {}, 'handlers': {}, 'loggers': {}}
    for key in _listed(parser, 'formatters'):
        part = parser['formatter_' + key]
        spec = {'format': part.get('format', None, raw=True),
                'datefmt': part.get('datefmt', None, raw=True),
                'style': part.get('style', '%', raw=True)}
        if 'validate' in part:
            spec['validate'] = part.getboolean('validate')
        if part.get('class'):
            spec['class'] = part.get('class')
        schema['formatters'][key] = spec
    targets = {}
    for key in _listed(parser, 'handlers'):
        part = parser['handler_' + key]
        cls = part.get('class')
        cls = eval(cls, names) if cls else None
        args = eval(part.get('args', '()'), names)
        kwargs = eval(part.get('kwargs', '{}'), names)
        spec = {'()': (lambda cls=cls, args=args, kwargs=kwargs: cls(*args, **kwargs))}
        if part.get('formatter'):
            spec['formatter'] = part.get('formatter')
        if part.get('level'):
            spec['level'] = part.get('level')
        if part.get('target'):
            targets[key] = part.get('target')
        schema['handlers'][key] = spec

    def handler_list(part):
        return [name.strip() for name in part.get('handlers', '').split(',') if name.strip()]

    for key in _listed(parser, 'loggers'):
        part = parser['logger_' + key]
        spec = {'handlers': handler_list(part)}
        if part.get('level'):
            spec['level'] = part.get('level')
        if key == 'root':
            schema['root'] = spec
            continue
        spec['propagate'] = bool(part.getint('propagate', fallback=1))
        schema['loggers'][part['qualname']] = spec
    return schema, targets


def fileConfig(fname, defaults=None, disable_existing_loggers=True, encoding=None):
    """Configure logging from a configparser-format file, a file object,
    or a RawConfigParser that has read one."""
    parser = _read_config_file(fname, defaults, encoding)
    schema, targets = _file_schema(parser)
    schema['disable_existing_loggers'] = disable_existing_loggers
    with logging._registry_lock:
        dictConfigClass(schema).configure()
        # Buffering handlers send on to the handler their 'target' names.
        for key, target in targets.items():
            logging.getHandlerByName(key).setTarget(logging.getHandlerByName(target))

"""Connection.iterdump: the database as SQL text that rebuilds it.

Every value is quoted by SQLite's own quote() inside the query that reads
it, and names are quoted as identifiers, so nothing is spliced by hand."""


def _ident(name):
    return '"' + name.replace('"', '""') + '"'


def _literal(text):
    return "'" + text.replace("'", "''") + "'"


def _schema(cu, types, filter):
    where = "sql IS NOT NULL AND type IN (%s)" % ",".join("'%s'" % t for t in types)
    if filter:
        return cu.execute("SELECT name, sql FROM sqlite_master WHERE " + where +
                          " AND tbl_name LIKE ? ORDER BY name = 'sqlite_sequence', rowid",
                          (filter,)).fetchall()
    return cu.execute("SELECT name, sql FROM sqlite_master WHERE " + where +
                      " ORDER BY name = 'sqlite_sequence', rowid").fetchall()


def _iterdump(connection, filter=None):
    cu = connection.cursor()
    yield "BEGIN TRANSACTION;"
    writable = False
    sequence = []
    for name, sql in _schema(cu, ("table",), filter):
        if name == "sqlite_sequence":
            sequence.append('DELETE FROM "sqlite_sequence";')
            for seq_name, seq in cu.execute('SELECT name, seq FROM "sqlite_sequence"').fetchall():
                sequence.append('INSERT INTO "sqlite_sequence" VALUES(%s,%d);' % (_literal(seq_name), seq))
            continue
        if name == "sqlite_stat1":
            yield 'ANALYZE "sqlite_master";'
        elif name.startswith("sqlite_"):
            continue
        elif sql.upper().startswith("CREATE VIRTUAL TABLE"):
            if not writable:
                writable = True
                yield "PRAGMA writable_schema=ON;"
            yield ("INSERT INTO sqlite_master(type,name,tbl_name,rootpage,sql)VALUES('table',%s,%s,0,%s);"
                   % (_literal(name), _literal(name), _literal(sql)))
            continue
        else:
            yield sql + ";"
        table = _ident(name)
        columns = [row[1] for row in cu.execute("PRAGMA table_info(%s)" % table).fetchall()]
        values = " || ',' || ".join("quote(%s)" % _ident(c) for c in columns)
        prefix = _literal("INSERT INTO %s VALUES(" % table)
        for (line,) in cu.execute("SELECT %s || %s || ')' FROM %s" % (prefix, values, table)).fetchall():
            yield line + ";"
    for name, sql in _schema(cu, ("index", "trigger", "view"), filter):
        yield sql + ";"
    if writable:
        yield "PRAGMA writable_schema=OFF;"
    yield from sequence
    yield "COMMIT;"

"""Compression modules: bz2, gzip, lzma and zlib under one package."""

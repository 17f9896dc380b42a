"""Frozen into the executable so programs can exercise frozen imports."""

# Marks a module whose code has run; the aliases that share this code read it.
initialized = True


def main():
    print("Hello world!")


if __name__ == "__main__":
    main()

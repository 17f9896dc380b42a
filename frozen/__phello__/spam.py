"""A module of the small frozen test package."""

initialized = True


def main():
    print("Hello world!")


if __name__ == "__main__":
    main()

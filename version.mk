# Pondquill's version and the date of its release: the one place they are written.
# The Makefile includes this file; CMake reads it for project(), the program's version
# strings, the manual page and the software-centre entry; the Debian package refuses
# to build while its changelog names another version. A new release changes these two
# lines and adds a changelog entry (debian/changelog) for the same version.
VERSION = 0.8
DATE = 2005-12-22
# The program's name for the desktop, in reverse-DNS form: its desktop entry, its
# software-centre entry and the entry that starts it at login are named after it.
ID = org.pondquill.Pondquill

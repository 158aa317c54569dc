"""The package's own help, which ``pydoc3 kvf`` shows: every public name
of kvf and kvf.pillow, and every public method and property of kvf's
classes, says what it is."""

import inspect
import pydoc

import pytest

import kvf
import kvf.pillow


def public_members(cls):
    for name, member in vars(cls).items():
        if name.startswith("_"):
            continue
        if isinstance(member, (property, staticmethod, classmethod)) or inspect.isfunction(member):
            yield name, member


def documented(thing):
    function = thing.fget if isinstance(thing, property) else thing
    function = getattr(function, "__func__", function)
    return bool((inspect.getdoc(function) or "").strip())


def test_every_public_name_and_member_has_its_own_docstring():
    missing = []
    for module in (kvf, kvf.pillow):
        for name in getattr(module, "__all__", None) or [
                n for n, v in vars(module).items()
                if not n.startswith("_") and (inspect.isfunction(v) or inspect.isclass(v))
                and getattr(v, "__module__", "").startswith("kvf")]:
            thing = getattr(module, name)
            if not (inspect.isclass(thing) or inspect.isfunction(thing)):
                continue
            if not (thing.__doc__ or "").strip():
                missing.append(f"{module.__name__}.{name}")
            if inspect.isclass(thing) and thing.__module__.startswith("kvf"):
                for member_name, member in public_members(thing):
                    if not documented(member):
                        missing.append(f"{module.__name__}.{name}.{member_name}")
    assert missing == []


@pytest.mark.parametrize("module, words", [
    (kvf, ["open(", "Reader", "Limits", "kvf(3)", "KVF_LIBRARY", "kvf.pillow"]),
    (kvf.pillow, ["formats=", "stamp("]),
])
def test_the_help_page_names_the_entry_points(module, words):
    page = pydoc.render_doc(module, renderer=pydoc.plaintext)
    for word in words:
        assert word in page

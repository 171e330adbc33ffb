import importlib


def test_module_imports():
    module = importlib.import_module("croprows._native")
    assert module.__name__ == "croprows._native"

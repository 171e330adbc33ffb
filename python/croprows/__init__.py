"""Merge crop-row points from overlapping image tiles."""
from croprows._native import merge_points_removing_overlap

__all__ = ["merge_points_removing_overlap"]

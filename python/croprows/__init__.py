"""Merge crop-row points from overlapping image tiles."""

#!/usr/bin/env python3
"""Writes a tiny llama-architecture GGUF model with random weights.

It is only big enough for a real llama-server to load it, report itself
healthy and answer completions (with nonsense): the check that the engine's
command line and requests are what the server accepts. The vocabulary is a
SentencePiece-style one with byte fall-back, so any text tokenizes.

Usage: make_tiny_gguf.py OUT.gguf
"""
import random
import struct
import sys
from array import array

ALIGN = 32
N_EMBD, N_HEAD, N_FF, N_LAYER, N_CTX = 64, 4, 128, 1, 2048

T_UINT32, T_INT32, T_FLOAT32, T_BOOL, T_STRING, T_ARRAY = 4, 5, 6, 7, 8, 9


def s(text):
    b = text.encode("utf-8")
    return struct.pack("<Q", len(b)) + b


def kv(key, kind, value):
    out = s(key) + struct.pack("<I", kind)
    if kind == T_STRING:
        return out + s(value)
    if kind == T_UINT32:
        return out + struct.pack("<I", value)
    if kind == T_FLOAT32:
        return out + struct.pack("<f", value)
    raise ValueError(kind)


def kv_array(key, kind, values):
    out = s(key) + struct.pack("<IIQ", T_ARRAY, kind, len(values))
    if kind == T_STRING:
        return out + b"".join(s(v) for v in values)
    if kind == T_FLOAT32:
        return out + array("f", values).tobytes()
    if kind == T_INT32:
        return out + array("i", values).tobytes()
    raise ValueError(kind)


def vocabulary():
    # <unk>, <s>, </s>, then the 256 byte tokens, then a few plain pieces.
    tokens = ["<unk>", "<s>", "</s>"] + ["<0x%02X>" % b for b in range(256)]
    kinds = [2, 3, 3] + [6] * 256
    pieces = ["\u2581"] + [chr(c) for c in range(ord("a"), ord("z") + 1)]
    pieces += ["\u2581" + chr(c) for c in range(ord("a"), ord("z") + 1)]
    tokens += pieces
    kinds += [1] * len(pieces)
    scores = [0.0] * 259 + [-float(i + 1) for i in range(len(pieces))]
    return tokens, scores, kinds


def main():
    out_path = sys.argv[1]
    rng = random.Random(1)
    tokens, scores, kinds = vocabulary()
    n_vocab = len(tokens)

    meta = [
        kv("general.architecture", T_STRING, "llama"),
        kv("general.name", T_STRING, "tiny"),
        kv("general.alignment", T_UINT32, ALIGN),
        kv("llama.context_length", T_UINT32, N_CTX),
        kv("llama.embedding_length", T_UINT32, N_EMBD),
        kv("llama.block_count", T_UINT32, N_LAYER),
        kv("llama.feed_forward_length", T_UINT32, N_FF),
        kv("llama.attention.head_count", T_UINT32, N_HEAD),
        kv("llama.attention.head_count_kv", T_UINT32, N_HEAD),
        kv("llama.rope.dimension_count", T_UINT32, N_EMBD // N_HEAD),
        kv("llama.attention.layer_norm_rms_epsilon", T_FLOAT32, 1e-5),
        kv("llama.vocab_size", T_UINT32, n_vocab),
        kv("tokenizer.ggml.model", T_STRING, "llama"),
        kv_array("tokenizer.ggml.tokens", T_STRING, tokens),
        kv_array("tokenizer.ggml.scores", T_FLOAT32, scores),
        kv_array("tokenizer.ggml.token_type", T_INT32, kinds),
        kv("tokenizer.ggml.unknown_token_id", T_UINT32, 0),
        kv("tokenizer.ggml.bos_token_id", T_UINT32, 1),
        kv("tokenizer.ggml.eos_token_id", T_UINT32, 2),
    ]

    # (name, ne) in ggml's order: the first dimension is the row length.
    shapes = [("token_embd.weight", [N_EMBD, n_vocab]),
              ("output_norm.weight", [N_EMBD]),
              ("output.weight", [N_EMBD, n_vocab])]
    for i in range(N_LAYER):
        p = "blk.%d." % i
        shapes += [(p + "attn_norm.weight", [N_EMBD]),
                   (p + "attn_q.weight", [N_EMBD, N_EMBD]),
                   (p + "attn_k.weight", [N_EMBD, N_EMBD]),
                   (p + "attn_v.weight", [N_EMBD, N_EMBD]),
                   (p + "attn_output.weight", [N_EMBD, N_EMBD]),
                   (p + "ffn_norm.weight", [N_EMBD]),
                   (p + "ffn_gate.weight", [N_EMBD, N_FF]),
                   (p + "ffn_down.weight", [N_FF, N_EMBD]),
                   (p + "ffn_up.weight", [N_EMBD, N_FF])]

    infos, blobs, offset = [], [], 0
    for name, ne in shapes:
        count = 1
        for d in ne:
            count *= d
        if name.endswith("norm.weight"):
            data = array("f", [1.0] * count)
        else:
            data = array("f", (rng.uniform(-0.1, 0.1) for _ in range(count)))
        blob = data.tobytes()
        blob += b"\0" * (-len(blob) % ALIGN)
        infos.append(s(name) + struct.pack("<I", len(ne)) +
                     b"".join(struct.pack("<Q", d) for d in ne) +
                     struct.pack("<IQ", 0, offset))
        blobs.append(blob)
        offset += len(blob)

    head = b"GGUF" + struct.pack("<IQQ", 3, len(shapes), len(meta))
    head += b"".join(meta) + b"".join(infos)
    head += b"\0" * (-len(head) % ALIGN)
    with open(out_path, "wb") as f:
        f.write(head)
        for blob in blobs:
            f.write(blob)


if __name__ == "__main__":
    main()

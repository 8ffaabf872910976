#!/usr/bin/env python3
# Tidies the language files after merges: one line per key in each section (the first wins,
# unless listed in OVERRIDES), and the [Messages] keys sorted without regard to case.
# Run from the repository root: python3 tools/tidy-lang.py
import sys
OVERRIDES={'en':{'fltNULL':'Missing','nameWarning':'Warning'},'ru':{'fltNULL':'Отсутствует','nameWarning':'Внимание'}}
for lang in ['en','ru']:
    p=f'resources/lang/{lang}.lng'
    lines=open(p,encoding='utf-8').read().split('\n')
    out=[];i=0
    while i<len(lines):
        l=lines[i]; out.append(l); i+=1
        if l.startswith('['):
            block=[]
            while i<len(lines) and not lines[i].startswith('['):
                block.append(lines[i]); i+=1
            trail=[]
            while block and block[-1].strip()=='' : trail.append(block.pop())
            kv={}; order=[]; other=[]
            for b in block:
                if '=' in b and not b.startswith(';'):
                    k,v=b.split('=',1)
                    if k not in kv: kv[k]=v; order.append(k)
                else: other.append(b)
            for k,v in OVERRIDES[lang].items():
                if k in kv and l=='[Messages]': kv[k]=v
            if l=='[Messages]': order.sort(key=str.lower)
            out.extend(other+[f'{k}={kv[k]}' for k in order]+trail)
    open(p,'w',encoding='utf-8').write('\n'.join(out))

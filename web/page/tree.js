// The folder tree beside the gallery: every folder with the number of ELG files below it. A
// folder picked shows its whole subtree; the gallery, which owns the grid, is told through
// `treeHooks.pick`.
import { $, state } from './state.js';
import { folderOf, plural } from './words.js';

const treeBox = $('tree');
const byName = new Intl.Collator(undefined, { numeric: true });

// The folder shown ('' for all files) and the folders open in the tree.
export const tree = { root: null, folder: '', open: new Set(['']) };
export const treeHooks = { pick() {} }; // pick(path): show the folder's files

export function buildTree() {
    const root = { path: '', name: 'All files', count: 0, children: new Map() };
    for (const item of state.elgItems) {
        root.count++;
        let node = root;
        const parts = folderOf(item.path).split('/').filter(Boolean);
        let path = '';
        for (const part of parts) {
            path = path ? `${path}/${part}` : part;
            let child = node.children.get(part);
            if (!child) {
                child = { path, name: part, count: 0, children: new Map() };
                node.children.set(part, child);
                // The first levels open, as a file manager shows a folder just opened.
                if (path.split('/').length <= 3) tree.open.add(path);
            }
            child.count++;
            node = child;
        }
    }
    tree.root = root;
    if (tree.folder && !findNode(tree.folder)) tree.folder = '';
    drawTree();
}

function findNode(path) {
    let node = tree.root;
    for (const part of path.split('/').filter(Boolean)) {
        node = node?.children.get(part);
        if (!node) return null;
    }
    return node;
}

export function drawTree() {
    const list = document.createElement('ul');
    list.setAttribute('role', 'tree');
    list.setAttribute('aria-label', 'Folders');
    const add = (node, parent, depth) => {
        const li = document.createElement('li');
        li.setAttribute('role', 'treeitem');
        li.dataset.folder = node.path;
        const hasChildren = node.children.size > 0;
        const open = tree.open.has(node.path);
        if (hasChildren) li.setAttribute('aria-expanded', String(open));
        li.setAttribute('aria-selected', String(node.path === tree.folder));
        const row = document.createElement('div');
        row.className = 'tree-row';
        row.style.paddingLeft = `${depth * 0.9}rem`;
        const toggle = document.createElement('button');
        toggle.type = 'button';
        toggle.className = 'tree-toggle';
        toggle.tabIndex = -1;
        if (hasChildren) {
            toggle.textContent = open ? '▾' : '▸';
            toggle.setAttribute('aria-label', `${open ? 'Collapse' : 'Expand'} ${node.name}`);
            toggle.addEventListener('click', (e) => {
                e.stopPropagation();
                if (open) tree.open.delete(node.path);
                else tree.open.add(node.path);
                drawTree();
            });
        } else {
            toggle.disabled = true;
            toggle.setAttribute('aria-hidden', 'true');
        }
        const pick = document.createElement('button');
        pick.type = 'button';
        pick.className = 'tree-pick';
        pick.innerHTML = '<span class="tree-name"></span><span class="tree-count"></span>';
        pick.querySelector('.tree-name').textContent = node.name;
        pick.querySelector('.tree-count').textContent = String(node.count);
        pick.title = node.path ? `${node.path}/: ${plural(node.count, 'ELG file')}` : plural(node.count, 'ELG file');
        pick.setAttribute('aria-current', String(node.path === tree.folder));
        pick.addEventListener('click', () => treeHooks.pick(node.path));
        row.append(toggle, pick);
        li.append(row);
        if (hasChildren && open) {
            const group = document.createElement('ul');
            group.setAttribute('role', 'group');
            const children = [...node.children.values()].sort((a, b) => byName.compare(a.name, b.name));
            for (const child of children) add(child, group, depth + 1);
            li.append(group);
        }
        parent.append(li);
    };
    add(tree.root, list, 0);
    treeBox.replaceChildren(list);
    treeBox.hidden = tree.root.children.size === 0;
}
